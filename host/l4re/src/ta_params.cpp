#include "ta_params.h"

#include "tarunner/ta_channel.h"
#include "vkbytes/byte_order.h"

namespace l4re {
namespace {

namespace tb = VraMgmt::ta_buffer;
using vkbytes::load_le32;
using vkbytes::store_le32;

bool is_memref(uint32_t t)
{
    return t >= TEE_PARAM_TYPE_MEMREF_INPUT && t <= TEE_PARAM_TYPE_MEMREF_INOUT;
}

bool is_value(uint32_t t)
{
    return t >= TEE_PARAM_TYPE_VALUE_INPUT && t <= TEE_PARAM_TYPE_VALUE_INOUT;
}

bool is_output(uint32_t t)
{
    return t == TEE_PARAM_TYPE_VALUE_OUTPUT || t == TEE_PARAM_TYPE_VALUE_INOUT ||
           t == TEE_PARAM_TYPE_MEMREF_OUTPUT || t == TEE_PARAM_TYPE_MEMREF_INOUT;
}

}  // namespace

bool Ta_params::unpack(uint8_t *buf, uint64_t size)
{
    if (size < tb::data_at)
        return false;
    types_ = load_le32(buf + tb::types_at);
    for (unsigned i = 0; i < TEE_NUM_PARAMS; ++i) {
        const uint8_t *slot = buf + i * tb::slot_bytes;
        uint32_t t = TEE_PARAM_TYPE_GET(types_, i);
        params_[i] = {};
        if (is_value(t)) {
            params_[i].value.a = load_le32(slot);
            params_[i].value.b = load_le32(slot + 4);
        } else if (is_memref(t)) {
            uint64_t offset = load_le32(slot), n = load_le32(slot + 4);
            if (offset < tb::data_at || offset > size || n > size - offset)
                return false;
            params_[i].memref.buffer = buf + offset;
            params_[i].memref.size = n;
        }
    }
    return true;
}

void Ta_params::pack(uint8_t *buf, TEE_Result result) const
{
    for (unsigned i = 0; i < TEE_NUM_PARAMS; ++i) {
        uint8_t *slot = buf + i * tb::slot_bytes;
        uint32_t t = TEE_PARAM_TYPE_GET(types_, i);
        if (!is_output(t))
            continue;
        if (is_value(t)) {
            store_le32(slot, params_[i].value.a);
            store_le32(slot + 4, params_[i].value.b);
        } else {
            size_t n = params_[i].memref.size;
            store_le32(slot + 4, n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n));
        }
    }
    store_le32(buf + tb::result_at, result);
}

}  // namespace l4re
