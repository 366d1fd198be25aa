#include "bridge_channel.h"

#include "platform/dataspace.h"
#include "platform/error_codes.h"
#include "platform/region.h"
#include "platform/runtime_error.h"
#include "ta_registry.h"
#include "tarunner/ta_buffer.h"
#include "tarunner/ta_channel.h"
#include "tarunner/ta_request.h"
#include "tee_internal_api.h"
#include "tee_session.h"
#include "vra.h"

namespace VraMgmt {
namespace {

// A result of the loader's own for the source (origin: the TEE).
int tee_result(plat::Msg_stream &ios, uint32_t result)
{
    ios.reset_put();
    ios.put_u32(result);
    return tee_answer;
}

}  // namespace

Bridge_channel::Bridge_channel(vKvra &target, const TEE_UUID &source) : target_(target), source_(source)
{
    try {
        make_objects();
    } catch (...) {
        free_objects();
        throw;
    }
    take_vra(&target_);
}

Bridge_channel::~Bridge_channel()
{
    thread_.reset();
    for (uint32_t s : sessions_)
        close_on_ta(target_, s);
    free_objects();
    release_vra(&target_);
}

// A buffer as large as the target's, so that what fits in one fits in the
// other.
void Bridge_channel::make_objects()
{
    size_ = target_.control->bytes().size();
    ds_ = VraLoader::Cap_slot::alloc("allocating a bridge's buffer");
    void *addr = nullptr;
    if (plat::mem_alloc(size_, ds_.cap()) != 0 ||
        plat::rm_attach(&addr, size_, plat::rm_flags::rw | plat::rm_flags::search_addr, ds_.cap()) != 0)
        throw plat::Runtime_error(-12, "allocating a bridge's buffer");
    bytes_ = static_cast<uint8_t *>(addr);

    thread_ = std::make_unique<VraLoader::Server_thread>();
    gate_ = thread_->registry().register_obj(this);
    if (!gate_.is_valid())
        throw plat::Runtime_error(-12, "making a bridge's gate");
}

void Bridge_channel::free_objects()
{
    thread_.reset();
    if (bytes_)
        plat::rm_detach(bytes_);
    ds_.release();
}

int Bridge_channel::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (ios.label() != 0)
        return plat::err::unsupported;
    switch (ios.get_u32()) {
    case TA_CMD_REQUEST_BUFFER:
        // No semaphore guards the buffer: only the source maps it, and its
        // requests are answered one at a time on this thread; the loader
        // reads and writes it only inside the request it relays, while the
        // source waits for the answer. (A source that writes it meanwhile
        // spoils only its own request: the relay checks what it reads.)
        ios.put_u32(semaphore_none);
        ios.put_cap(ds_.cap(), plat::rights::rw);
        return 0;
    case TA_CMD_QUIT:  // the target is the loader's to stop
        return plat::err::invalid;
    case TA_CMD_OPEN_SESSION:
        return relay(ios, true, [this](uint32_t types, Tee_param (&params)[buffer_params]) {
            // The client is the bridge's source, whatever the request says.
            return open_on_ta(target_, {TEE_LOGIN_TRUSTED_APP, source_}, types, params);
        });
    case TA_CMD_INVOKE_COMMAND: {
        uint32_t session = ios.get_u32(), command = ios.get_u32();
        if (!sessions_.count(session))
            return tee_result(ios, TEE_ERROR_ITEM_NOT_FOUND);
        return relay(ios, false, [&](uint32_t types, Tee_param (&params)[buffer_params]) {
            const uint32_t words[invoke_request_words] = {TA_CMD_INVOKE_COMMAND, session, command};
            return call_with_buffer(target_, words, invoke_request_words, types, params);
        });
    }
    case TA_CMD_CLOSE_SESSION: {
        uint32_t session = ios.get_u32();
        if (!sessions_.erase(session))
            return tee_result(ios, TEE_ERROR_ITEM_NOT_FOUND);
        close_on_ta(target_, session);
        return 0;
    }
    default:
        return plat::err::unsupported;
    }
}

// The source's request, read from the bridge's buffer, goes to the target as
// the loader's own (`call`); the target's outputs and result come back into
// the bridge's buffer, and an open that succeeds makes its session the
// bridge's.
int Bridge_channel::relay(plat::Msg_stream &ios, bool open, const Relayed_call &call)
{
    std::span<uint8_t> buffer{bytes_, static_cast<size_t>(size_)};
    uint32_t types;
    Tee_param params[buffer_params];
    if (!read_request(buffer, types, params))
        return tee_result(ios, TEE_ERROR_BAD_PARAMETERS);
    const Outcome o = call(types, params);
    if (o.result != TEE_SUCCESS && o.origin != TEE_ORIGIN_TRUSTED_APP)
        return tee_result(ios, o.result);
    write_answer(buffer, types, params, o.result);
    if (open && o.result == TEE_SUCCESS) {
        sessions_.insert(o.word0);
        ios.put_u32(o.word0);
    }
    return 0;
}

}  // namespace VraMgmt
