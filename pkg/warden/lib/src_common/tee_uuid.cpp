/*
 * Converts a Tee_uuid to and from two forms, 16 stored bytes and 32 hex digits. The stored form
 * has the three integer fields little-endian and the text has them most significant digit first: a
 * time_low of 0x01020304 is stored as 04 03 02 01 but written as 01020304. The last eight bytes
 * keep their order in both.
 */
#include "tee_uuid.h"

#include <cstdio>
#include <cstring>

#include "encoding.h"
#include "vkbytes/byte_order.h"

void tee_uuid_store(const Tee_uuid &uuid, uint8_t *out)
{
    vkbytes::store_le32(out, uuid.time_low);
    vkbytes::store_le16(out + 4, uuid.time_mid);
    vkbytes::store_le16(out + 6, uuid.time_hi_and_version);
    std::memcpy(out + 8, uuid.clock_seq_and_node, sizeof uuid.clock_seq_and_node);
}

Tee_uuid tee_uuid_load(const uint8_t *in)
{
    Tee_uuid uuid{};
    uuid.time_low = vkbytes::load_le32(in);
    uuid.time_mid = static_cast<uint16_t>(in[4] | in[5] << 8);
    uuid.time_hi_and_version = static_cast<uint16_t>(in[6] | in[7] << 8);
    std::memcpy(uuid.clock_seq_and_node, in + 8, sizeof uuid.clock_seq_and_node);
    return uuid;
}

bool tee_uuid_is_zero(const Tee_uuid &uuid)
{
    return uuid == Tee_uuid{};
}

void tee_uuid_to_text(const Tee_uuid &uuid, char out[tee_uuid_text_size])
{
    const uint8_t *n = uuid.clock_seq_and_node;
    // The fixed widths keep leading zeros, so the text is 8 + 4 + 4 + 16 = 32 digits and fills out
    // exactly with its NUL.
    std::snprintf(out, tee_uuid_text_size, "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", uuid.time_low,
                  uuid.time_mid, uuid.time_hi_and_version, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]);
}

bool tee_uuid_from_text(const char *text, size_t len, Tee_uuid *out)
{
    if (text == nullptr || out == nullptr || len != tee_uuid_text_digits)
        return false;
    uint8_t bytes[tee_uuid_text_digits / 2];
    for (size_t i = 0; i < len; ++i) {
        const int v = hex_digit_value(text[i]);
        if (v < 0)
            return false;
        // The even digit sets the whole byte, which had no value before, and the odd one is merged
        // in: "a7" gives 0xa0, then 0xa7.
        bytes[i / 2] = static_cast<uint8_t>(i % 2 == 0 ? v << 4 : bytes[i / 2] | v);
    }
    // The text is the fields in order, each most significant digit first.
    Tee_uuid u{};
    u.time_low = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    u.time_mid = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    u.time_hi_and_version = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(u.clock_seq_and_node, bytes + 8, sizeof u.clock_seq_and_node);
    *out = u;
    return true;
}
