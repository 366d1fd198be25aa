/*
 * Acts as the source side of a bridge between two TAs, so that tests can send requests to the
 * target as another TA would. Construction asks the manager for a bridge, asks the bridge for the
 * target's buffer and semaphore, and attaches the buffer; made becomes true only when every step
 * worked. Opening and adding then go through the shared buffer, while closing needs only message
 * words.
 */
#include "bridge_end.h"

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/ipc.h"
#include "platform/msg_stream.h"
#include "platform/region.h"
#include "tarunner/ta_channel.h"
#include "tarunner/tee_uuid.h"

namespace loader_test {
namespace {

using namespace VraMgmt;

constexpr uint32_t timeout_ms = 10000;

void put_uuid(plat::Msg_stream &ios, const TEE_UUID &u)
{
    uint8_t b[VraLoader::uuid_bytes];
    VraLoader::uuid_to_bytes(u, b);
    ios.put_bytes(b, sizeof b);
}

}  // namespace

Bridge_end::Bridge_end(plat::Cap manager, const TEE_UUID &source, const TEE_UUID &target)
    : gate(plat::cap_alloc()), buffer_(plat::cap_alloc())
{
    plat::Msg_stream ios;
    ios.put_u32(0);
    put_uuid(ios, source);
    put_uuid(ios, target);
    plat::set_rcv_cap(gate);
    if (plat::ipc_failed(ios.call(manager, 0)))
        return;
    id = ios.get_u32();
    plat::utcb().mr[0] = TA_CMD_REQUEST_BUFFER;
    // Set anew, or the buffer's capability would not arrive in buffer_ but in the window of the
    // call before.
    plat::set_rcv_cap(buffer_);
    if (plat::ipc_failed(plat::call(gate, plat::Msgtag(0, 1))))
        return;
    semaphore = plat::utcb().mr[0];
    size_t size = static_cast<size_t>(plat::ds_size(buffer_));
    void *addr = nullptr;
    // A buffer without room beyond data_at is not attached. bytes then stays empty, which tells
    // the destructor that there is nothing to detach.
    if (size < ta_buffer::data_at ||
        plat::rm_attach(&addr, size, plat::rm_flags::rw | plat::rm_flags::search_addr, buffer_) != 0)
        return;
    bytes = {static_cast<uint8_t *>(addr), size};
    made = true;
}

Bridge_end::~Bridge_end()
{
    if (!bytes.empty())
        plat::rm_detach(bytes.data());
    plat::cap_free(buffer_);
    plat::cap_free(gate);
}

Ta_reply Bridge_end::open()
{
    Buffer_param none[buffer_params];
    const uint32_t words[] = {TA_CMD_OPEN_SESSION};
    return request_with_buffer(timed_call(gate, timeout_ms), bytes, semaphore, words, 1, 0, none, timeout_ms);
}

// The inputs travel in the first parameter and the result in the second: x = 2 and y = 3 give sum
// = 5. The reply must be checked first, as sum is assigned even when the request fails.
Ta_reply Bridge_end::add(uint32_t session, uint32_t x, uint32_t y, uint32_t &sum)
{
    Buffer_param p[buffer_params];
    p[0].a = x;
    p[0].b = y;
    const uint32_t words[invoke_request_words] = {TA_CMD_INVOKE_COMMAND, session, 1};
    Ta_reply r =
        request_with_buffer(timed_call(gate, timeout_ms), bytes, semaphore, words, invoke_request_words,
                            TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
                                            TEE_PARAM_TYPE_NONE, TEE_PARAM_TYPE_NONE),
                            p, timeout_ms);
    sum = p[1].a;
    return r;
}

int Bridge_end::close(uint32_t session)
{
    plat::utcb().mr[0] = TA_CMD_CLOSE_SESSION;
    plat::utcb().mr[1] = session;
    return plat::ipc_result(plat::call(gate, plat::Msgtag(0, 2)));
}

}  // namespace loader_test
