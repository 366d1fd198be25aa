#include "ta_runtime.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/dataspace.h"
#include "platform/error_codes.h"
#include "platform/ipc.h"
#include "ta_params.h"
#include "ta_properties.h"
#include "tarunner/ta_channel.h"
#include "tarunner/ta_request.h"

namespace l4re {
namespace {

using namespace VraMgmt;

// The client current while an entry point runs.
class Client_scope {
public:
    explicit Client_scope(const TEE_Identity *client) { set_current_client(client); }
    ~Client_scope() { set_current_client(nullptr); }
    Client_scope(const Client_scope &) = delete;
    Client_scope &operator=(const Client_scope &) = delete;
};

}  // namespace

Ta_runtime::Ta_runtime(const Ta_entry &ta, bool sessionless, plat::Cap buffer, uint8_t *buffer_bytes,
                       uint32_t semaphore)
    : ta_(ta), sessionless_(sessionless), buffer_(buffer), bytes_(buffer_bytes), size_(plat::ds_size(buffer)),
      semaphore_(semaphore)
{}

void Ta_runtime::quit()
{
    ta_.destroy();
    std::exit(0);
}

int Ta_runtime::open_session(plat::Msg_stream &ios)
{
    // The client is the one the loader, the TA's parent, names: the
    // normal-world client, or the TA whose bridge the open came through.
    if (plat::sender_pid() != ::getppid())
        return plat::err::invalid;
    uint32_t words[open_client_words];
    for (uint32_t &w : words)
        w = ios.get_u32();
    Session s{nullptr, open_request_client(words)};
    Ta_params p;
    if (!p.unpack(bytes_, size_))
        return plat::err::invalid;
    TEE_Result r;
    {
        Client_scope current(&s.client);
        r = ta_.open_session(p.types(), p.params(), &s.context);
    }
    if (r == TEE_SUCCESS) {
        while (next_session_ == 0 || sessions_.count(next_session_))
            ++next_session_;
        uint32_t session = next_session_++;
        sessions_[session] = s;
        ios.put_u32(session);
    }
    p.pack(bytes_, r);
    return 0;
}

int Ta_runtime::call_entry(uint32_t cmd, plat::Msg_stream &ios)
{
    uint32_t session = ios.get_u32();
    Session s{nullptr, {}};
    const TEE_Identity *client = nullptr;
    if (!(sessionless_ && session == 0)) {
        auto it = sessions_.find(session);
        if (it == sessions_.end())
            return plat::err::invalid;
        s = it->second;
        client = &s.client;
    }
    Client_scope current(client);
    if (cmd == TA_CMD_CLOSE_SESSION) {
        sessions_.erase(session);
        ta_.close_session(s.context);
        return 0;
    }
    Ta_params p;
    if (!p.unpack(bytes_, size_))
        return plat::err::invalid;
    uint32_t command = ios.get_u32();
    TEE_Result r = ta_.invoke_command(s.context, command, p.types(), p.params());
    p.pack(bytes_, r);
    return 0;
}

int Ta_runtime::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (ios.label() != 0)
        return plat::err::unsupported;
    uint32_t cmd = ios.get_u32();
    switch (cmd) {
    case TA_CMD_REQUEST_BUFFER:
        ios.put_u32(semaphore_);
        ios.put_cap(buffer_, plat::rights::rw);
        return 0;
    case TA_CMD_QUIT:
        // Only the loader, the TA's parent, may make it quit; a TA with a
        // bridge to it may not.
        if (plat::sender_pid() != ::getppid())
            return plat::err::invalid;
        plat::reply(ios.out_tag(0));
        quit();
    case TA_CMD_OPEN_SESSION:
        return open_session(ios);
    case TA_CMD_INVOKE_COMMAND:
    case TA_CMD_CLOSE_SESSION:
        return call_entry(cmd, ios);
    default:
        return plat::err::unsupported;
    }
}

}  // namespace l4re

// The request in progress is answered as from a TA that is gone, and the TA ends.
extern "C" void TEE_Panic(TEE_Result)
{
    plat::reply(plat::Msgtag(VraMgmt::ta_gone, 0));
    std::_Exit(1);
}

namespace l4re {
namespace {

constexpr int fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// A fault is taken on the thread that runs the TA's code, in the request it
// serves: that request is answered as a panic's, then the fault ends the TA
// as it would have. (Should the answer itself not get through, the loader's
// bound on the call ends the TA, with the same result for its client.)
void on_fault(int signal)
{
    plat::reply(plat::Msgtag(VraMgmt::ta_gone, 0));
    ::raise(signal);  // the handler was reset: the default action now
}

}  // namespace

void answer_faults_as_panics()
{
    struct sigaction sa {};
    sa.sa_handler = on_fault;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    for (int s : fault_signals)
        sigaction(s, &sa, nullptr);
}

}  // namespace l4re

namespace l4re {

int Ta_service::dispatch(uintptr_t, plat::Msg_stream &)
{
    return plat::err::unsupported;
}

}  // namespace l4re
