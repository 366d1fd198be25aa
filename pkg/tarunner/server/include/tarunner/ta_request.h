// One open or invoke request on a TA through its buffer, as its callers (the
// loader, or a TA through a bridge) make it: the TA's semaphore is taken, the
// buffer filled, the request sent, the outputs read back and the semaphore
// given back. Every wait is bounded.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/cap.h"
#include "platform/msgtag.h"
#include "tarunner/ta_buffer.h"
#include "tarunner/ta_channel.h"
#include "tee_internal_api.h"

namespace VraMgmt {

struct Ta_reply {
    enum class Kind {
        no_semaphore,  // the semaphore was not given: the buffer is untouched
        no_room,       // the parameters do not fit: room and size tell
        timed_out,     // the TA did not answer in time
        failed,        // the call failed, or the TA answered another label
        gone,          // the TA answered that it is gone
        tee_result,    // the loader answered for the TA: word0 holds its result
        answered,      // word0, ta_result and back hold the answer
    };
    Kind kind = Kind::failed;
    uint32_t word0 = 0;
    uint32_t ta_result = 0;
    Read_back back;
    uint32_t room = 0, size = 0;
};

// How the caller makes the call itself (the request in the MRs): its reply,
// and whether it ran out of time.
using Ta_call = std::function<plat::Msgtag(plat::Msgtag tag, bool &timed_out)>;

// The loader's open request: {TA_CMD_OPEN_SESSION, the client's login, its
// UUID's 16 bytes four to a word, little-endian}.
std::array<uint32_t, 1 + open_client_words> open_request(const TEE_Identity &client);
// The client named in words 1 to open_client_words of an open request.
TEE_Identity open_request_client(const uint32_t (&client_words)[open_client_words]);

// A call bounded by timed IPC.
Ta_call timed_call(plat::Cap gate, uint32_t timeout_ms);

// words[0..n) is the request (at most 8 words); the semaphore wait is
// bounded by timeout_ms. With semaphore_none no semaphore is taken: the
// caller has excluded every other user of the buffer itself, or the buffer
// has no other user.
Ta_reply request_with_buffer(const Ta_call &call, std::span<uint8_t> buffer, uint32_t semaphore,
                             const uint32_t *words, unsigned n, uint32_t types,
                             Buffer_param (&params)[buffer_params], uint32_t timeout_ms);

}  // namespace VraMgmt
