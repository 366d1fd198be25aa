// The properties a TA reads of its current client: the runtime names the
// client of the session whose entry point it calls, for the length of that
// call.
#pragma once

#include "tee_internal_api.h"

namespace l4re {

// The client for the entry point about to run; null when it runs for no
// session. The runtime serves one request at a time, so one is current.
void set_current_client(const TEE_Identity *client);

}  // namespace l4re
