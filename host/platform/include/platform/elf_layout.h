// Where the fields a program loader reads lie in the ELF header and program
// headers of each class, and the platform's auxiliary segment type. The
// ELF kind itself (class, byte order, machine) is in elf_platform.h.
#pragma once

#include <cstdint>

#include "platform/elf_platform.h"

namespace plat::elf {

// Program header type of the platform's auxiliary segment (PT_LOOS + 0x14).
inline constexpr uint32_t pt_aux = 0x60000014;

// Offsets and widths of the ELF header and program header fields that are read.
struct Layout {
    uint8_t ei_class;
    unsigned phoff_at, phoff_width;
    unsigned phentsize_at, phnum_at;  // u16 each
    unsigned ph_size;                 // bytes of one program header
    unsigned p_type_at;               // u32
    unsigned p_offset_at, p_offset_width;
    unsigned p_filesz_at, p_filesz_width;
};

inline constexpr Layout layout32{class32, 28, 4, 42, 44, 32, 0, 4, 4, 16, 4};
inline constexpr Layout layout64{class64, 32, 8, 54, 56, 56, 0, 8, 8, 32, 8};
inline constexpr const Layout &platform_layout = platform_class == class64 ? layout64 : layout32;

// The fields are read little-endian.
static_assert(platform_data == data_le, "the platform is little-endian");

}  // namespace plat::elf
