// A program the tests start as a separate task. It serves "svc" (see
// peer_protocol.h); with the argument "exit <n>" it ends at once; with
// "report" it prints its directory on standard output and its process group
// on standard error, then ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "make_kind.h"
#include "peer_protocol.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/kernel_page.h"
#include "platform/region.h"
#include "platform/server.h"
#include "portico/smc_call_form.h"

namespace {

using namespace plat;

// Serves test requests from a task of its own, so that tests can watch capabilities, start data
// and failures cross a process boundary. main() either handles one of two short argument forms and
// ends, or registers a Peer as "svc" and enters the server loop. Peer::dispatch reads the
// operation from the first word, the helpers read their arguments from the same stream, and the
// answer goes back through it. Capabilities that must outlive one request are kept in the Peer
// object.
int use_items(Msg_stream &ios)
{
    Cap gate = ios.item_cap(0), ds = ios.item_cap(1);
    void *addr = nullptr;
    if (rm_attach(&addr, ds_size(ds), rm_flags::rw | rm_flags::search_addr, ds) != 0)
        return -13;
    auto *w = static_cast<uint32_t *>(addr);
    // Written into the shared memory itself, so the sender sees the result in its own mapping.
    w[1] = w[0] + 1;
    Msg_stream out;
    // The value is copied into the message before the detach, after which w points to nothing.
    out.put_u32(w[0]);
    rm_detach(addr);
    Msgtag t = out.call(gate, 0);
    cap_release(gate);
    cap_release(ds);
    return t.has_error() ? ipc_failure(ipc_error(t)) : t.label();
}

int env_report(Msg_stream &ios)
{
    char name[32] = {};
    // The last byte of name stays zero. The returned length may be larger than what was copied,
    // hence the limit of 31 below.
    uint32_t n = ios.get_string(name, sizeof name - 1);
    // Starts the answer afresh now that the request's name has been copied out of the stream.
    ios.reset_put();
    ios.put_u32(env().get_cap(std::string_view(name, n < 31 ? n : 31)).is_valid());
    ios.put_u32(static_cast<uint32_t>(env().args().size()));
    for (const auto &a : env().args())
        ios.put_string(a.data(), static_cast<uint32_t>(a.size()));
    auto aux = env().aux(aux_type_loader);
    // 0xFFFFFFFF stands for no record at all, as opposed to an empty one with size 0.
    ios.put_u32(aux ? static_cast<uint32_t>(aux->size()) : 0xFFFFFFFF);
    if (aux)
        for (uint32_t x : *aux)
            ios.put_u32(x);
    ios.put_u32(static_cast<uint32_t>(env().words().size()));
    for (uint32_t x : env().words())
        ios.put_u32(x);
    return 0;
}

int smc(Msg_stream &ios)
{
    // Declarators are initialised from left to right, so the words are taken in message order.
    // Words missing from the request read as zero.
    uint32_t fn = ios.get_u32(), a1 = ios.get_u32(), a2 = ios.get_u32();
    Cap obj = cap_alloc();
    Msgtag t = factory_create_smc(env().factory(), obj);
    if (ipc_failed(t)) {
        cap_free(obj);
        return ipc_result(t);
    }
    t = portico::smc_invoke(obj, portico::smc_flexpage_none, fn, a1, a2);
    cap_release(obj);
    if (t.has_error())
        return ipc_result(t);
    // The outputs are still in the message registers here, so nothing between the call and this
    // loop may overwrite them, cap_release included.
    for (unsigned i = 0; i < 9; ++i)
        ios.put_u32(utcb().mr[i]);
    return t.label();
}

class Peer : public Server_object {
public:
    int dispatch(uintptr_t, Msg_stream &ios) override
    {
        // A wrong label gives -39 before any word is read; an unknown operation under the right
        // label gives -38.
        if (ios.label() != peer::label)
            return -39;
        switch (ios.get_u32()) {
        case peer::echo:
            // Starts at 1 because the operation word has already been taken from the stream.
            for (unsigned i = 1; i < ios.tag().words(); ++i)
                ios.put_u32(ios.get_u32());
            return 0;
        case peer::use_items:
            return use_items(ios);
        case peer::crash:
            std::abort();
        case peer::no_reply:
            // Unqualified, this is the platform's return value and not the operation code of the
            // same name in peer.
            return no_reply;
        case peer::env_report:
            return env_report(ios);
        case peer::smc:
            return smc(ios);
        case peer::keep_gate:
            kept_ = ios.item_cap(0);
            return 0;
        case peer::call_kept: {
            Msgtag t = Msg_stream().call(kept_, 0);
            return t.has_error() ? ipc_failure(ipc_error(t)) : t.label();
        }
        case peer::swap_ds: {
            cap_release(ios.item_cap(0));
            // The dataspace sent last time can go only now: its item leaves with the answer after
            // dispatch returns, so it could not be released in the request that made it.
            cap_release(reply_ds_);
            reply_ds_ = cap_alloc();
            // For a request word of 100 this makes 4196 bytes.
            mem_alloc(4096 + ios.get_u32(), reply_ds_);
            ios.put_cap(reply_ds_, rights::rw);
            return 0;
        }
        case peer::kernel_words:
            ios.put_u32(kernel_log_word());
            ios.put_u32(kernel_platform_word());
            return 0;
        case peer::make:
            return plat_test::make_kind(env().factory(), ios.get_u32());
        case peer::alloc: {
            Cap ds = cap_alloc();
            int r = mem_alloc(ios.get_u32(), ds);
            // Only successful allocations are kept, so give_back releases dataspaces and not bare
            // slots.
            if (r == 0)
                kept_ds_.push_back(ds);
            else
                cap_free(ds);
            return r;
        }
        case peer::give_back:
            for (Cap ds : kept_ds_)
                cap_release(ds);
            // Emptied so that a second give_back does not release the same slots again.
            kept_ds_.clear();
            return 0;
        case peer::exit_now:
            ::_exit(static_cast<int>(ios.get_u32()));
        default:
            return -38;
        }
    }

private:
    Cap kept_;
    Cap reply_ds_;
    std::vector<Cap> kept_ds_;
};

}  // namespace

int main()
{
    const auto &args = plat::env().args();
    if (args.size() == 2 && args[0] == "exit")
        return std::atoi(args[1].c_str());
    if (args.size() == 1 && args[0] == "report") {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return 2;
        std::printf("cwd=%s\n", cwd);
        std::fprintf(stderr, "pgid=%d\n", static_cast<int>(::getpgid(0)));
        return 0;
    }
    Peer peer;
    plat::Registry registry;
    // use_items receives a gate and a dataspace in one message, which takes two windows.
    registry.set_rcv_windows(2);
    if (!registry.register_obj(&peer, "svc").is_valid())
        return 2;
    registry.loop();
}
