// TEE UUIDs as the loader names and compares them.
#pragma once

#include <array>
#include <cstdint>

#include "tee_internal_api.h"

namespace VraLoader {

// Bytes of a UUID in its in-memory layout: timeLow, timeMid and
// timeHiAndVersion little-endian, then the eight octets of clockSeqAndNode.
inline constexpr unsigned uuid_bytes = 16;

TEE_UUID uuid_from_bytes(const uint8_t *p);
void uuid_to_bytes(const TEE_UUID &u, uint8_t *out);
bool uuid_equal(const TEE_UUID &a, const TEE_UUID &b);

// The UUID's name: 32 lower-case hexadecimal digits in field order, and a
// terminating zero.
using Uuid_name = std::array<char, 33>;
Uuid_name uuid_name(const TEE_UUID &u);

}  // namespace VraLoader
