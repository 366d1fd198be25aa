// The TA's sessions on other TAs: a bridge from the loader's "ta_manager"
// gives a channel to the target that speaks the TA channel, with a buffer of
// the bridge's own; the loader relays the requests to the target. The
// bridge's buffer needs no semaphore (its buffer request answers
// semaphore_none), so a TA that asks other TAs needs no "TZ_sem".
#include <algorithm>
#include <cstring>
#include <new>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/error_codes.h"
#include "platform/msg_stream.h"
#include "platform/region.h"
#include "ta_client.h"
#include "tarunner/ta_channel.h"
#include "tarunner/ta_request.h"
#include "tarunner/tee_uuid.h"

// What one session holds. The defaults mark steps not yet reached, so close_bridge() can take down
// a half-opened session: bridge 0 means the manager has nothing to destroy, and null bytes mean no
// buffer is attached.
struct __TEE_TASessionHandle {
    uint32_t bridge = 0;
    plat::Cap gate = plat::invalid_cap;
    plat::Cap buffer = plat::invalid_cap;
    uint8_t *bytes = nullptr;
    uint64_t size = 0;
    uint32_t semaphore = 0;
    uint32_t ta_session = 0;
};

namespace l4re {
namespace {

using namespace VraMgmt;

enum Manager_op : uint32_t { create_bridge = 0, destroy_bridge = 1 };

// Names this TA as the asking side in each create_bridge request; it stays all zero until
// set_own_uuid() is called.
TEE_UUID own_uuid{};

plat::Cap manager()
{
    return plat::env().get_cap("ta_manager");
}

void put_uuid(plat::Msg_stream &ios, const TEE_UUID &u)
{
    // The UUID travels in the byte form of uuid_to_bytes, not in the memory layout of the struct.
    uint8_t b[VraLoader::uuid_bytes];
    VraLoader::uuid_to_bytes(u, b);
    ios.put_bytes(b, sizeof b);
}

// Opens a bridge to the target: its gate, buffer and semaphore id in s.
TEE_Result open_bridge(const TEE_UUID &target, TEE_TASessionHandle s)
{
    // On failure, what was obtained so far stays in s, and the caller must pass s to
    // close_bridge().
    plat::Msg_stream ios;
    ios.put_u32(create_bridge);
    put_uuid(ios, own_uuid);
    put_uuid(ios, target);
    s->gate = plat::cap_alloc();
    // The receive slot has to be set before the call, since the gate arrives with the reply.
    plat::set_rcv_cap(s->gate);
    plat::Msgtag t = ios.call(manager(), 0);
    if (t.has_error())
        return TEE_ERROR_COMMUNICATION;
    // With this label the manager's reply carries a TEE result as its first word, which goes to
    // the TA unchanged.
    if (t.label() == plat::err::io)
        return ios.get_u32();
    // A reply without the gate in the expected slot is as useless as a failed one.
    if (t.label() != 0 || ios.item_cap(0) != s->gate)
        return TEE_ERROR_COMMUNICATION;
    s->bridge = ios.get_u32();

    s->buffer = plat::cap_alloc();
    plat::utcb().mr[0] = TA_CMD_REQUEST_BUFFER;
    plat::set_rcv_cap(s->buffer);
    t = plat::call(s->gate, plat::Msgtag(0, 1));
    // The word is saved at once, as later messages may reuse the registers. Whether the call
    // succeeded is tested below, before the buffer is attached.
    s->semaphore = plat::utcb().mr[0];
    s->size = plat::ds_size(s->buffer);
    void *addr = nullptr;
    // A buffer that ends before data_at, where the data area begins, cannot hold a request.
    if (t.has_error() || t.label() != 0 || s->size < ta_buffer::data_at ||
        plat::rm_attach(&addr, s->size, plat::rm_flags::rw | plat::rm_flags::search_addr, s->buffer) != 0)
        return TEE_ERROR_COMMUNICATION;
    s->bytes = static_cast<uint8_t *>(addr);
    return TEE_SUCCESS;
}

// Undoes open_bridge() from any stage it reached and frees the handle, which must not be used
// afterwards.
void close_bridge(TEE_TASessionHandle s)
{
    if (s->bytes)
        plat::rm_detach(s->bytes);
    plat::cap_free(s->buffer);
    if (s->bridge) {
        plat::Msg_stream ios;
        ios.put_u32(destroy_bridge);
        ios.put_u32(s->bridge);
        ios.call(manager(), 0);
    }
    plat::cap_free(s->gate);
    delete s;
}

// One request on the target through its buffer.
TEE_Result request(TEE_TASessionHandle s, const uint32_t *words, unsigned n, uint32_t timeout, uint32_t types,
                   TEE_Param *params, uint32_t *origin, uint32_t *word0)
{
    auto set_origin = [&](uint32_t o) {
        if (origin)
            *origin = o;
    };
    // The origin stays with the TEE on every early return below; it changes to the trusted
    // application only once the target's own answer is accepted.
    set_origin(TEE_ORIGIN_TEE);
    Buffer_param p[buffer_params];
    for (unsigned i = 0; i < buffer_params; ++i) {
        uint32_t t = param_type(types, i);
        if (is_memref_type(t)) {
            // Buffer_param holds 32-bit sizes: without this check, a size of 0x100000000 would be
            // cut to 0.
            if (params[i].memref.size > 0xFFFFFFFFu)
                return TEE_ERROR_BAD_PARAMETERS;
            p[i].data = static_cast<uint8_t *>(params[i].memref.buffer);
            p[i].size = static_cast<uint32_t>(params[i].memref.size);
        } else if (t != TEE_PARAM_TYPE_NONE) {
            p[i].a = params[i].value.a;
            p[i].b = params[i].value.b;
        }
    }
    // The parameters go in through p, and the sizes and values of the answer are taken from p
    // again below.
    Ta_reply r = request_with_buffer(timed_call(s->gate, timeout), {s->bytes, static_cast<size_t>(s->size)},
                                     s->semaphore, words, n, types, p, timeout);
    switch (r.kind) {
    case Ta_reply::Kind::no_room:
        return TEE_ERROR_SHORT_BUFFER;
    case Ta_reply::Kind::timed_out:
    case Ta_reply::Kind::gone:
        return TEE_ERROR_TARGET_DEAD;
    case Ta_reply::Kind::no_semaphore:
    case Ta_reply::Kind::failed:
        return TEE_ERROR_COMMUNICATION;
    // Here the result did not come from the target's entry point, so the origin stays with the
    // TEE.
    case Ta_reply::Kind::tee_result:
        return r.word0;
    case Ta_reply::Kind::answered:
        break;
    }
    // An answer marked as outside is refused before any size or value reaches the caller's
    // parameters.
    if (r.back.outside)
        return TEE_ERROR_COMMUNICATION;
    for (unsigned i = 0; i < buffer_params; ++i) {
        uint32_t t = param_type(types, i);
        // Input parameters keep what the caller put in them; just the output and in-out ones are
        // updated.
        if (!is_output_type(t))
            continue;
        if (is_memref_type(t)) {
            params[i].memref.size = p[i].size;
        } else {
            params[i].value.a = p[i].a;
            params[i].value.b = p[i].b;
        }
    }
    // Handed over whatever the target's result is; when a session is opened, this word is the
    // target's session id.
    if (word0)
        *word0 = r.word0;
    set_origin(TEE_ORIGIN_TRUSTED_APP);
    return r.ta_result;
}

}  // namespace

void set_own_uuid(const TEE_UUID &uuid)
{
    own_uuid = uuid;
}

}  // namespace l4re

using namespace l4re;

extern "C" TEE_Result TEE_OpenTASession(const TEE_UUID *destination, uint32_t cancellationRequestTimeout,
                                        uint32_t paramTypes, TEE_Param params[TEE_NUM_PARAMS],
                                        TEE_TASessionHandle *session, uint32_t *returnOrigin)
{
    if (returnOrigin)
        *returnOrigin = TEE_ORIGIN_TEE;
    if (!destination || !session)
        return TEE_ERROR_BAD_PARAMETERS;
    auto *s = new (std::nothrow) __TEE_TASessionHandle;
    if (!s)
        return TEE_ERROR_OUT_OF_MEMORY;
    // Two stages can fail here, the bridge and the target's own open. request() runs only on a
    // complete bridge, since it uses the gate, buffer and semaphore stored in s.
    TEE_Result r = open_bridge(*destination, s);
    if (r == TEE_SUCCESS) {
        const uint32_t words[] = {TA_CMD_OPEN_SESSION};
        r = request(s, words, 1, cancellationRequestTimeout, paramTypes, params, returnOrigin,
                    &s->ta_session);
    }
    // A refused open leaves no session on the target, so closing the bridge is enough. The
    // caller's handle is written only on success.
    if (r != TEE_SUCCESS) {
        close_bridge(s);
        return r;
    }
    *session = s;
    return TEE_SUCCESS;
}

extern "C" TEE_Result TEE_InvokeTACommand(TEE_TASessionHandle session, uint32_t cancellationRequestTimeout,
                                          uint32_t commandID, uint32_t paramTypes,
                                          TEE_Param params[TEE_NUM_PARAMS], uint32_t *returnOrigin)
{
    if (!session) {
        if (returnOrigin)
            *returnOrigin = TEE_ORIGIN_TEE;
        return TEE_ERROR_BAD_PARAMETERS;
    }
    // The session id from the open goes in front of the command, so the target can tell which of
    // its sessions is meant.
    const uint32_t words[invoke_request_words] = {TA_CMD_INVOKE_COMMAND, session->ta_session, commandID};
    return request(session, words, invoke_request_words, cancellationRequestTimeout, paramTypes, params,
                   returnOrigin, nullptr);
}

extern "C" void TEE_CloseTASession(TEE_TASessionHandle session)
{
    if (!session)
        return;
    uint32_t *mr = plat::utcb().mr;
    mr[0] = TA_CMD_CLOSE_SESSION;
    mr[1] = session->ta_session;
    // The target is told first, while the gate still exists; close_bridge() then gives up the gate
    // and frees the handle. The function returns nothing, so the outcome of this call is not
    // looked at.
    plat::call(session->gate, plat::Msgtag(0, 2));
    close_bridge(session);
}
