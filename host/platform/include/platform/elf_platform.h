// The ELF kind of this build's programs and TA images: class, byte order and
// machine of the compiler's target. A host build is its own kind (ELF64,
// x86-64, say); the device's build is 32-bit little-endian ARM. A program
// loader accepts images of this kind only.
#pragma once

#include <elf.h>

#include <cstdint>

namespace plat::elf {

inline constexpr uint8_t class32 = ELFCLASS32;
inline constexpr uint8_t class64 = ELFCLASS64;
inline constexpr uint8_t data_le = ELFDATA2LSB;
inline constexpr uint8_t data_be = ELFDATA2MSB;
inline constexpr uint16_t machine_arm = EM_ARM;

#if defined(__arm__)
inline constexpr uint16_t platform_machine = machine_arm;
#elif defined(__aarch64__)
inline constexpr uint16_t platform_machine = EM_AARCH64;
#elif defined(__x86_64__)
inline constexpr uint16_t platform_machine = EM_X86_64;
#elif defined(__i386__)
inline constexpr uint16_t platform_machine = EM_386;
#else
#error "no ELF machine known for this target"
#endif
inline constexpr uint8_t platform_class = sizeof(void *) == 8 ? class64 : class32;
inline constexpr uint8_t platform_data = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? data_le : data_be;

}  // namespace plat::elf
