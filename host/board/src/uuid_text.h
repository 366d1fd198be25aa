// TEE UUIDs in their dashed text form (8-4-4-4-12 hexadecimal digits).
#pragma once

#include <optional>
#include <string_view>

#include "board/device_config.h"

namespace board {

std::optional<Tee_uuid> parse_uuid(std::string_view text);

}  // namespace board
