// The entry points of a loaded TA.
#pragma once

#include "tee_internal_api.h"

namespace l4re {

struct Ta_entry {
    TEE_Result (*create)();
    void (*destroy)();
    TEE_Result (*open_session)(uint32_t, TEE_Param *, void **);
    void (*close_session)(void *);
    TEE_Result (*invoke_command)(void *, uint32_t, uint32_t, TEE_Param *);
};

}  // namespace l4re
