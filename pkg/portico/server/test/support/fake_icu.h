// "icu" for the gate's tests: {0, number, interrupt object} binds the
// object to the number, which the test then raises.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/cap.h"
#include "platform/server.h"
#include "server_thread.h"

namespace gate_test {

class Fake_icu final : public plat::Server_object {
public:
    Fake_icu() : server_("icu", this) {}
    int dispatch(uintptr_t, plat::Msg_stream &ios) override;
    // Raises the object bound to number; false when none is.
    bool raise(uint32_t number);
    void refuse_binds(bool refuse) { refuse_ = refuse; }

private:
    std::mutex lock_;
    std::map<uint32_t, plat::Cap> bound_;
    std::atomic<bool> refuse_{false};
    svc_fakes::Server_thread server_;
};

}  // namespace gate_test
