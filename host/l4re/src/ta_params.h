// The TA side of the TA buffer: the parameters the loader placed there
// become GlobalPlatform parameters pointing into the buffer, and the TA's
// outputs go back into the slots.
#pragma once

#include <cstdint>

#include "tee_internal_api.h"

namespace l4re {

class Ta_params {
public:
    // The parameters in buf (size bytes); false when a memory reference does
    // not lie inside the buffer's data area.
    bool unpack(uint8_t *buf, uint64_t size);
    // Writes value outputs, memory-reference sizes and result into buf.
    void pack(uint8_t *buf, TEE_Result result) const;

    uint32_t types() const { return types_; }
    TEE_Param *params() { return params_; }

private:
    uint32_t types_ = 0;
    TEE_Param params_[TEE_NUM_PARAMS] = {};
};

}  // namespace l4re
