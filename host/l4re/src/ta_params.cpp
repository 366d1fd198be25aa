/*
 * Translates between the slots of the shared TA buffer and GlobalPlatform parameters. unpack must
 * run before pack, which relies on the types kept from the request; the bytes behind memory
 * references stay in the buffer and are not copied here.
 */
#include "ta_params.h"

#include "tarunner/ta_buffer.h"
#include "tarunner/ta_channel.h"

namespace l4re {

bool Ta_params::unpack(uint8_t *buf, uint64_t size)
{
    VraMgmt::Buffer_param p[VraMgmt::buffer_params];
    const auto bytes = static_cast<size_t>(size);
    // Where size_t has 32 bits, a size of 0x100000000 would become 0; the comparison rejects it.
    if (bytes != size || !VraMgmt::read_request({buf, bytes}, types_, p))
        return false;
    for (unsigned i = 0; i < TEE_NUM_PARAMS; ++i) {
        const uint32_t t = TEE_PARAM_TYPE_GET(types_, i);
        params_[i] = {};
        if (VraMgmt::is_memref_type(t))
            params_[i].memref = {p[i].data, p[i].size};
        else if (t >= TEE_PARAM_TYPE_VALUE_INPUT && t <= TEE_PARAM_TYPE_VALUE_INOUT)
            params_[i].value = {p[i].a, p[i].b};
    }
    return true;
}

void Ta_params::pack(uint8_t *buf, TEE_Result result) const
{
    VraMgmt::Buffer_param p[VraMgmt::buffer_params];
    for (unsigned i = 0; i < TEE_NUM_PARAMS; ++i) {
        if (VraMgmt::is_memref_type(TEE_PARAM_TYPE_GET(types_, i))) {
            const size_t n = params_[i].memref.size;
            // Saturates instead of wrapping: 0x100000005 is reported as 0xFFFFFFFF, where a plain
            // cast would give 5.
            p[i].size = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
        } else {
            p[i].a = params_[i].value.a;
            p[i].b = params_[i].value.b;
        }
    }
    // Only the slots and the result are written: they lie in the header.
    VraMgmt::write_answer({buf, VraMgmt::ta_buffer::data_at}, types_, p, result);
}

}  // namespace l4re
