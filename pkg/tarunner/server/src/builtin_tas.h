// The built-in test TAs: their images are in the boot file set and are not
// asked of the security manager. Only the loader core of the tests carries
// the table; the device's program has none.
#pragma once

#include "tee_internal_api.h"

namespace VraLoader {

// The path of the TA's image in the boot file set ("rom/..."), or null.
const char *builtin_test_ta_path(const TEE_UUID &uuid);

}  // namespace VraLoader
