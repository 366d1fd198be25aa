// The channel between the loader and each TA: the requests on the TA's
// "tee_server" gate and the layout of the TA's shared buffer. Every TA of
// this system serves these requests and uses its buffer this way.
#pragma once

#include <cstdint>

namespace VraMgmt {

enum Ta_cmd : uint32_t {
    TA_CMD_REQUEST_BUFFER = 1,  // -> word 0 the semaphore id, one item: the buffer
    TA_CMD_QUIT = 2,
    TA_CMD_OPEN_SESSION = 3,    // {3, client (open_client_words)} -> word 0 the TA's session number
    TA_CMD_INVOKE_COMMAND = 4,  // {4, session, command, 0, 0, 0, 0, 0}
    TA_CMD_CLOSE_SESSION = 5,   // {5, session}
};

// The TA's semaphore is made by the loader; the TA finds its id (decimal)
// in the environment string of this name and hands it back with its buffer.
inline constexpr const char *semaphore_env = "VK_TA_SEMAPHORE";
// The semaphore id a buffer request answers for a buffer that needs none
// (its one client takes no semaphore); the semaphore service never makes it.
inline constexpr uint32_t semaphore_none = 0;

// Words of the invoke request.
inline constexpr unsigned invoke_request_words = 8;
// Words 1 to 5 of the open request: the client's login and UUID (see
// open_request), as the loader names it: the normal-world client, or
// TEE_LOGIN_TRUSTED_APP and the UUID of the source of the bridge the open
// came through.
inline constexpr unsigned open_client_words = 5;
// The answer of a TA that is gone.
inline constexpr int ta_gone = -2;
// The answer on a bridge when the loader gives a result of its own (word 0)
// instead of the TA's: a request it refused, or one that failed on its way
// to the TA.
inline constexpr int tee_answer = -5;

// The TA buffer (little-endian): four 8-byte parameter slots (a value {a, b}
// or a memory reference {offset of its data from the buffer start, size}),
// the types word (parameter i in bits 4i to 4i + 3), the TA's result, then
// the data of the memory references, each starting at a multiple of 4.
namespace ta_buffer {
inline constexpr uint32_t slot_bytes = 8;
inline constexpr uint32_t types_at = 32;
inline constexpr uint32_t result_at = 36;
inline constexpr uint32_t data_at = 40;
inline constexpr uint32_t data_align = 4;
}  // namespace ta_buffer

}  // namespace VraMgmt
