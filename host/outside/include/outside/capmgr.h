// The capability manager's client library: asks "TZ_capmgr" for the
// capability of a TA's driver service.
#pragma once

#include <cstdint>

#include "platform/cap.h"

extern "C" {

// Maps the service of kind for the TA whose UUID is the 16 bytes at uuid (its
// field layout) into slot. caller_id: the caller's 16-byte id, passed on as it
// is; the service decides by the gate, never by this id. 0 once the
// capability is in slot; otherwise the service's refusal or -2000 minus the
// IPC error code (-2 without "TZ_capmgr").
int rlox_capmgr_search(const uint8_t *caller_id, const uint8_t *uuid, uint32_t kind, plat::Cap slot);
}
