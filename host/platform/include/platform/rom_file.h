// Files of the read-only file set "rom/", read whole through the "rom" name
// space of the start environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace plat {

// The bytes of "rom/<name>", or none when the name space is missing or has
// no such file.
std::optional<std::vector<uint8_t>> rom_read_file(std::string_view name);

}  // namespace plat
