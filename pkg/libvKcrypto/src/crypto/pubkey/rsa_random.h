// Random bytes for padding and blinding, drawn from the library's global generator.
#pragma once

#include <cstdint>

// 0, or -7 when the generator fails. Any length (the generator is asked in pieces).
int32_t rsaRandomBytes(unsigned char *out, uint32_t len);
