#include "vra_manager.h"

#include "app_task.h"
#include "bridge_channel.h"
#include "platform/cap_alloc.h"
#include "platform/error_codes.h"
#include "platform/runtime_error.h"
#include "ta_registry.h"
#include "tarunner/tee_uuid.h"
#include "vklog/log.h"
#include "vra.h"

namespace VraMgmt {
namespace {

enum Opcode : uint32_t {
    op_create_bridge = 0,
    op_destroy_bridge = 1,
    op_find_driver = 2,
    op_service_gate = 3
};

TEE_UUID get_uuid(plat::Msg_stream &ios)
{
    uint8_t b[VraLoader::uuid_bytes];
    ios.get_bytes(b, sizeof b);
    return VraLoader::uuid_from_bytes(b);
}

// A loaded TA an operation uses, released at its end.
struct Held {
    vKvra *v = nullptr;
    ~Held()
    {
        if (v)
            release_vra(v);
    }
};

// A gate an answer carries, its slot held from before the operation may let
// its owner go until the answer has been sent: a gate can go as soon as the
// operation no longer holds what owns it, and an answer left to the server
// loop would be sent after that.
class Answer_gate {
public:
    explicit Answer_gate(plat::Cap gate) : gate_(gate) { plat::cap_take(gate_); }
    ~Answer_gate() { plat::cap_release(gate_); }
    Answer_gate(const Answer_gate &) = delete;
    Answer_gate &operator=(const Answer_gate &) = delete;

    // Sends the answer now: label 0, what ios holds and the gate with read,
    // write and special rights.
    int send(plat::Msg_stream &ios) const
    {
        ios.put_cap(gate_, plat::rights::rws);
        ios.store(plat::utcb().mr);
        plat::reply(ios.out_tag(0));
        return plat::no_reply;
    }

private:
    const plat::Cap gate_;
};

int create_bridge(uint64_t caller, plat::Msg_stream &ios)
{
    get_uuid(ios);  // the source named in the request: the caller is the source
    TEE_UUID target_uuid = get_uuid(ios);
    Held source{find_vra_of(caller)};
    if (!source.v) {
        vk_pf_log_err("unable to find source VRA.\n\n");
        return plat::err::invalid;
    }
    Held target{load_vra(target_uuid)};
    if (!target.v || target.v->exited()) {
        vk_pf_log_err("failed (%x) to create VRA\n\n", TEE_ERROR_ITEM_NOT_FOUND);
        ios.reset_put();
        ios.put_u32(TEE_ERROR_ITEM_NOT_FOUND);
        return plat::err::io;
    }
    std::unique_ptr<Bridge_channel> channel;
    try {
        channel = std::make_unique<Bridge_channel>(*target.v, source.v->uuid);
    } catch (const plat::Runtime_error &) {
        vk_pf_log_err("failed (%x) to create bridge\n\n", TEE_ERROR_OUT_OF_MEMORY);
        ios.reset_put();
        ios.put_u32(TEE_ERROR_OUT_OF_MEMORY);
        return plat::err::io;
    }
    {
        // From now on the loader relays other TAs' requests to the target:
        // its requests take the target's semaphore too (after the one in
        // progress).
        std::lock_guard g(target.v->buffer_lock);
        target.v->shared = true;
    }
    // The channel's gate may go as soon as the bridge is in the books (its
    // source may exit).
    Answer_gate gate{channel->gate()};
    ios.put_u32(add_bridge(source.v, std::move(channel)));
    return gate.send(ios);
}

int destroy_bridge(uint64_t caller, plat::Msg_stream &ios)
{
    uint32_t id = ios.get_u32();
    Held owner{find_vra_of(caller)};
    if (!owner.v || !VraMgmt::destroy_bridge(id, owner.v)) {
        vk_pf_log_err("can't find bridge by id(%x)\n\n", id);
        return plat::err::not_found;
    }
    return 0;
}

int find_driver(plat::Msg_stream &ios)
{
    TEE_UUID uuid;
    if (!VraMgmt::find_driver(ios.get_u32(), uuid))
        return plat::err::not_found;
    uint8_t b[VraLoader::uuid_bytes];
    VraLoader::uuid_to_bytes(uuid, b);
    ios.put_bytes(b, sizeof b);
    return 0;
}

int service_gate(plat::Msg_stream &ios)
{
    Held ta{find_vra(get_uuid(ios))};
    if (!ta.v || ta.v->exited()) {
        vk_pf_log_err("unable to find TA\n\n");
        return plat::err::not_found;
    }
    // The gate goes with the TA, which may stop when this operation lets it
    // go.
    return Answer_gate{ta.v->service_gate}.send(ios);
}

}  // namespace

int Vra_manager_server::dispatch(uint64_t caller, plat::Msg_stream &ios)
{
    switch (ios.get_u32()) {
    case op_create_bridge:
        return create_bridge(caller, ios);
    case op_destroy_bridge:
        return destroy_bridge(caller, ios);
    case op_find_driver:
        return find_driver(ios);
    case op_service_gate:
        return service_gate(ios);
    default:
        return plat::err::unsupported;
    }
}

std::unique_ptr<Manager_gate> Vra_manager_server::gate_for(VraLoader::App_task &task)
{
    return std::make_unique<Manager_gate>(*this, task.serial());
}

Manager_gate::Manager_gate(Vra_manager_server &m, uint64_t caller)
    : manager_(m), caller_(caller), gate_(m.thread_.registry().register_obj(this))
{
    if (!gate_.is_valid())
        throw plat::Runtime_error(-12, "");
}

Manager_gate::~Manager_gate()
{
    manager_.thread_.registry().unregister_obj(this, plat::Registry::Wait::no);
}

int Manager_gate::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    Vra_manager_server &m = manager_;
    return m.dispatch(caller_, ios);
}

}  // namespace VraMgmt

namespace VraLoader {

VraMgmt::Vra_manager_server &get_ta_manager()
{
    static auto *m = new VraMgmt::Vra_manager_server;  // serves as long as the program runs
    return *m;
}

}  // namespace VraLoader
