#include "tee_uuid.h"

#include <cstring>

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
