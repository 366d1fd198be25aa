// The TEE UUID in its GlobalPlatform field layout, and its 16-byte stored
// form: the fields little-endian in order, as the target keeps them in memory.
#pragma once

#include <cstdint>

struct Tee_uuid {
    uint32_t time_low;
    uint16_t time_mid;
    uint16_t time_hi_and_version;
    uint8_t clock_seq_and_node[8];
    friend bool operator==(const Tee_uuid &, const Tee_uuid &) = default;
};

inline constexpr uint32_t tee_uuid_size = 16;

void tee_uuid_store(const Tee_uuid &uuid, uint8_t *out);
Tee_uuid tee_uuid_load(const uint8_t *in);
bool tee_uuid_is_zero(const Tee_uuid &uuid);
