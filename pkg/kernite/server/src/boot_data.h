// The boot page that the boot loader leaves for the key server: the fields
// it reads, taken out of the mapped page into private memory once and
// checked against the sizes of their fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace kernite {

inline constexpr uint32_t boot_page_size = 4096;
inline constexpr uint32_t boot_magic = 0x434d4254;

// Offsets from the page start.
namespace boot_off {
inline constexpr uint32_t param_block = 0x100;  // boot parameter block, starts with its magic
inline constexpr uint32_t device_data = 0x1cc;
inline constexpr uint32_t boot_flags = 0x1ec;
inline constexpr uint32_t chip_hw_code = 0x1f4;
inline constexpr uint32_t key_block = 0x300;  // key block, starts with its magic
inline constexpr uint32_t key_word = 0x304;
inline constexpr uint32_t rpmb_key = 0x308;
inline constexpr uint32_t root_key = 0x328;
inline constexpr uint32_t field_b = 0x338;
inline constexpr uint32_t field_b_len = 0x358;
inline constexpr uint32_t root_key_len = 0x35c;
inline constexpr uint32_t psn_len = 0x360;
inline constexpr uint32_t psn = 0x364;
}  // namespace boot_off

inline constexpr uint32_t psn_kept = 12;
inline constexpr uint32_t device_data_size = 32;

// The key block's fields as the key table keeps them.
struct Key_block {
    uint32_t magic = 0;
    uint32_t word = 0;
    std::array<uint8_t, 32> rpmb_key{};
    std::array<uint8_t, 16> root_key{};
    std::array<uint8_t, 32> field_b{};
    uint32_t field_b_len = 0;
    uint32_t root_key_len = 0;
    uint32_t psn_len = 0;
    std::array<uint8_t, psn_kept> psn{};  // the first min(psn_len, 12) bytes

    uint32_t psn_kept_len() const { return psn_len < psn_kept ? psn_len : psn_kept; }
};

// Why a page was refused.
enum class Page_fault { param_magic, key_magic, lengths };

struct Page_check {
    std::optional<Key_block> keys;
    Page_fault fault = Page_fault::param_magic;
    uint32_t value = 0;  // the magic read, for the log line
};

// Reads the key block of a mapped page of boot_page_size bytes. Refused: a
// wrong magic in either block, a root_key or field_b length beyond its field.
Page_check read_key_block(const uint8_t *page);

}  // namespace kernite
