// The TA's sessions on other TAs (TEE_OpenTASession and its relatives).
#pragma once

#include "tee_internal_api.h"

namespace l4re {

// The TA's own UUID, which it names as the source of its bridges.
void set_own_uuid(const TEE_UUID &uuid);

}  // namespace l4re
