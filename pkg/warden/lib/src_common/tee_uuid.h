// The TEE UUID in its GlobalPlatform field layout, and its 16-byte stored
// form: the fields little-endian in order, as the target keeps them in memory.
#pragma once

#include <cstddef>
#include <cstdint>

struct Tee_uuid {
    uint32_t time_low;
    uint16_t time_mid;
    uint16_t time_hi_and_version;
    uint8_t clock_seq_and_node[8];
    friend bool operator==(const Tee_uuid &, const Tee_uuid &) = default;
};

inline constexpr uint32_t tee_uuid_size = 16;
// The text form: 32 lower-case hex digits over the fields in order, and a NUL.
inline constexpr uint32_t tee_uuid_text_digits = 32;
inline constexpr uint32_t tee_uuid_text_size = tee_uuid_text_digits + 1;

void tee_uuid_store(const Tee_uuid &uuid, uint8_t *out);
Tee_uuid tee_uuid_load(const uint8_t *in);
bool tee_uuid_is_zero(const Tee_uuid &uuid);

void tee_uuid_to_text(const Tee_uuid &uuid, char out[tee_uuid_text_size]);
// The UUID of exactly tee_uuid_text_digits hex digits (either case) at text;
// false for any other length or a character that is not a hex digit.
bool tee_uuid_from_text(const char *text, size_t len, Tee_uuid *out);
