// The boot page the boot loader leaves for the key server: its public fields
// come from the configuration, its key material is the device's own.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "board/device_config.h"

namespace board {

inline constexpr size_t boot_page_size = 4096;

struct Boot_secrets {
    std::array<uint8_t, 32> rpmb_key{};
    std::array<uint8_t, 16> root_key{};
    std::array<uint8_t, 32> field_b{};
};

// The device's key material: made from the host's random source at the first
// boot and kept in file (owner-only) for later boots of the same device.
std::optional<Boot_secrets> load_boot_secrets(const std::filesystem::path &file, std::string &error);

std::array<uint8_t, boot_page_size> make_boot_page(const Device_config &c, const Boot_secrets &s);

}  // namespace board
