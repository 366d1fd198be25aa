// The channel of one bridge: the gate its source TA talks on, served by the
// loader, with a buffer of the bridge's own. It speaks the TA channel, so the
// source calls it as it would call a TA: the buffer request answers the
// bridge's buffer, with no semaphore (the buffer has one user, see
// dispatch), and opens, invokes and closes are relayed to the target
// through the loader's own channel to it. A session opened through the
// bridge belongs to it: an invoke or close of any other session number is
// refused. The target's own gate and buffer never leave the loader.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>

#include "cap_slot.h"
#include "platform/server.h"
#include "server_thread.h"
#include "tee_internal_api.h"
#include "tee_session.h"

namespace VraMgmt {

class vKvra;

class Bridge_channel final : public plat::Server_object {
public:
    // Holds one reference on target; source is the UUID of the TA the bridge
    // is for, the client of every session opened through it. Throws the
    // platform's runtime error -12 when its buffer, thread or gate cannot be
    // made.
    Bridge_channel(vKvra &target, const TEE_UUID &source);
    // Stops serving (after a request in progress), closes the sessions opened
    // through it and releases the target. Waits for the target: not to be
    // called where the target's answer is awaited.
    ~Bridge_channel() override;

    plat::Cap gate() const { return gate_; }
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    void make_objects();
    void free_objects();
    using Relayed_call = std::function<Outcome(uint32_t types, Tee_param (&params)[buffer_params])>;
    int relay(plat::Msg_stream &ios, bool open, const Relayed_call &call);

    vKvra &target_;
    const TEE_UUID source_;
    VraLoader::Cap_slot ds_;
    uint8_t *bytes_ = nullptr;
    uint64_t size_ = 0;
    // The target's session numbers opened through the bridge; used on the
    // bridge's thread only (and after it has ended).
    std::set<uint32_t> sessions_;
    std::unique_ptr<VraLoader::Server_thread> thread_;
    plat::Cap gate_ = plat::invalid_cap;
};

}  // namespace VraMgmt
