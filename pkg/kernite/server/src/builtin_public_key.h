// The key server's own 2048-bit RSA public key, a constant of the build.
#pragma once

#include <array>
#include <cstdint>

namespace kernite {

// The modulus, big-endian; its exponent is 65537.
const std::array<uint8_t, 256> &builtin_modulus();

}  // namespace kernite
