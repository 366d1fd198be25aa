/*
 * Converts UUIDs between the structure, the 16-byte form and the text used as a name. The first
 * three fields are little-endian in the bytes but print as numbers, so the text is not a plain
 * dump of the bytes.
 */
#include "tarunner/tee_uuid.h"

#include <cstdio>
#include <cstring>

#include "vkbytes/byte_order.h"

namespace VraLoader {

TEE_UUID uuid_from_bytes(const uint8_t *p)
{
    TEE_UUID u;
    u.timeLow = vkbytes::load_le32(p);
    u.timeMid = vkbytes::load_le16(p + 4);
    u.timeHiAndVersion = vkbytes::load_le16(p + 6);
    std::memcpy(u.clockSeqAndNode, p + 8, sizeof u.clockSeqAndNode);
    return u;
}

void uuid_to_bytes(const TEE_UUID &u, uint8_t *out)
{
    vkbytes::store_le32(out, u.timeLow);
    vkbytes::store_le16(out + 4, u.timeMid);
    vkbytes::store_le16(out + 6, u.timeHiAndVersion);
    std::memcpy(out + 8, u.clockSeqAndNode, sizeof u.clockSeqAndNode);
}

bool uuid_equal(const TEE_UUID &a, const TEE_UUID &b)
{
    return a.timeLow == b.timeLow && a.timeMid == b.timeMid && a.timeHiAndVersion == b.timeHiAndVersion &&
           std::memcmp(a.clockSeqAndNode, b.clockSeqAndNode, sizeof a.clockSeqAndNode) == 0;
}

Uuid_name uuid_name(const TEE_UUID &u)
{
    Uuid_name n{};
    const uint8_t *c = u.clockSeqAndNode;
    // Bytes 78 56 34 12 load as timeLow 0x12345678 and print as 12345678. Zero padding keeps the
    // name at 32 digits whatever the values.
    std::snprintf(n.data(), n.size(), "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x", u.timeLow, u.timeMid,
                  u.timeHiAndVersion, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    return n;
}

}  // namespace VraLoader
