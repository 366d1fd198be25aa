// The client operations the request server calls for the normal world:
// contexts, and sessions on TAs (the TA loaded at the first open of a
// session on it and stopped after the last reference goes).
#pragma once

#include <cstdint>

#include "tee_internal_api.h"
#include "vra_control.h"

namespace VraMgmt {

struct Open_record {
    TEE_UUID ta;
    uint32_t login;
    TEE_UUID client;
};

uint32_t TEE_InitializeContext(uint32_t *context);
void TEE_FinalizeContext(uint32_t context);
// Results are GlobalPlatform codes or the TA's own; an origin pointer that
// is null is not written.
uint32_t TEE_OpenSession(uint32_t context, const Open_record &open, uint32_t types,
                         Tee_param (&params)[buffer_params], uint32_t *session, uint32_t *origin);
uint32_t TEE_InvokeCommand(uint32_t session, uint32_t command, uint32_t types,
                           Tee_param (&params)[buffer_params], uint32_t *origin);
// An unknown session does nothing.
void TEE_CloseSession(uint32_t session);

// The live sessions, for tests.
size_t session_count();

class vKvra;

// The outcome of an open or invoke on a TA.
struct Outcome {
    uint32_t result;
    uint32_t origin;
    uint32_t word0 = 0;  // the answer's first word
};

// Sends the request (words) to the TA; the parameters travel in its buffer,
// which the loader holds from the fill to the copy back.
Outcome call_with_buffer(vKvra &ta, const uint32_t *words, unsigned n, uint32_t types,
                         Tee_param (&params)[buffer_params]);
// Opens a session of client on the TA. Only a session TA is asked; on the
// others the open succeeds at once (origin: the TEE) with session number 0.
Outcome open_on_ta(vKvra &ta, const TEE_Identity &client, uint32_t types, Tee_param (&params)[buffer_params]);
// Tells a session TA that is still running that its session ta_session is
// closed (the answer does not matter).
void close_on_ta(vKvra &ta, uint32_t ta_session);

}  // namespace VraMgmt
