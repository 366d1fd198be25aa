// The device configuration: the normal world's RAM, the secure monitor's
// answers, the boot page's public fields and the programs the device runs.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "casket/header_label.h"

namespace board {

struct Phys_range {
    uint64_t base = 0;
    uint64_t size = 0;
    // Whether [pa, pa + n) lies inside; false when it wraps.
    bool contains(uint64_t pa, uint64_t n) const { return pa >= base && n <= size && pa - base <= size - n; }
    bool overlaps(uint64_t pa, uint64_t n) const
    {
        return n && pa < base + size && (pa >= base || base - pa < n);
    }
};

// A TEE UUID in its field layout.
struct Tee_uuid {
    uint32_t time_low = 0;
    uint16_t time_mid = 0;
    uint16_t time_hi_and_version = 0;
    std::array<uint8_t, 8> clock_seq_and_node{};
    friend bool operator==(const Tee_uuid &, const Tee_uuid &) = default;
};

// A capability the capability manager hands out: (target TA, kind).
struct Capmgr_entry {
    Tee_uuid uuid;
    uint32_t kind = 0;
};

struct Device_config {
    // Normal-world RAM: base aligned to 32 MiB, size a multiple of 32 MiB.
    Phys_range ram;
    // Ranges of RAM that "memory_client_ns" refuses.
    std::vector<Phys_range> secure;

    uint64_t boot_page = 0;   // 4096 bytes inside a secure range
    Phys_range queue_memory;  // outside every secure range
    Phys_range shm_pool;      // the normal world's shared pool; size 0: none
    int32_t queue_irq = -1;   // negative: the monitor reports none

    uint32_t feature_flags = 0;
    uint32_t rpmb_mode = 0;
    // The boot stage's view of the RPMB key (1 not programmed, else
    // programmed); none: what the boot stage reads from the RPMB device.
    std::optional<uint32_t> preloader_key_status;
    // The normal world's RPMB device: its size and its largest reliable
    // write, in 256-byte blocks.
    uint32_t rpmb_blocks = 0x4000;
    uint32_t rpmb_max_write = 16;
    std::array<uint8_t, 96> rot_info{};  // root-of-trust words, then the KM4 part

    uint32_t log_level = 0;  // threshold 0..7 published in the log-control word
    bool log_masked = false;
    uint32_t platform_word = 0;

    // Public fields of the boot page.
    uint64_t boot_flags = 0;
    uint32_t chip_hw_code = 0;
    std::array<uint8_t, 32> device_data{};
    std::vector<uint8_t> psn;

    std::vector<Capmgr_entry> capmgr;

    // The label behind the file library's header key, a secret of the
    // deployment; the read-only file set gives it to the secure side, which
    // has no label of its own.
    std::optional<std::array<uint8_t, casket::header_label_size>> file_header_label;

    std::map<std::string, std::filesystem::path> programs;  // name -> executable
};

// Files of a device's directory.
namespace device_files {
inline constexpr const char *config = "device.conf";
inline constexpr const char *start = "start.txt";       // start description
inline constexpr const char *rom = "rom";               // read-only file set
inline constexpr const char *sandbox = "nw";            // the normal world's files
inline constexpr const char *secrets = "boot_secrets";  // made at the first boot
inline constexpr const char *rpmb = "rpmb0.state";      // the RPMB device's key, counter and blocks
// The TEE driver's socket is tee_driver::socket_name.
}  // namespace device_files

// Parses a configuration; relative paths are taken from dir. On failure
// error names the line.
std::optional<Device_config> parse_device_config(std::string_view text, const std::filesystem::path &dir,
                                                 std::string &error);

// Reads and parses the file.
std::optional<Device_config> load_device_config(const std::filesystem::path &file, std::string &error);

// Limits of the RPMB device: 16-bit block addresses, a reliable write of at
// most 255 blocks.
inline constexpr uint32_t rpmb_blocks_max = 0x10000;
inline constexpr uint32_t rpmb_max_write_max = 255;

// Longest psn the boot page carries.
inline constexpr size_t psn_max = 64;

}  // namespace board
