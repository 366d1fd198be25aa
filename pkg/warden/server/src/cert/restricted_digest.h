// The SHA-256 of the one certificate that the certificate hash rule refuses:
// a public value fixed when the program is built.
#pragma once

#include <array>
#include <cstdint>

const std::array<uint8_t, 32> &restricted_cert_digest();
