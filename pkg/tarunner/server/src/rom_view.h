// A TA's "rom": a view of the loader's boot file set that holds only the
// files a TA task reads there (those of the file library, which every TA
// task loads). It answers those names with what the loader's own "rom"
// answers, and every other name as that set answers a file it does not
// have, so a TA never reaches the device's certificates and keys. One view,
// served by a thread of its own, is mapped into every TA.
#pragma once

#include "cap_slot.h"
#include "platform/server.h"
#include "server_thread.h"

namespace VraLoader {

class Rom_view final : public plat::Server_object {
public:
    Rom_view();
    // The platform's name-space protocol.
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
    plat::Cap gate() const { return gate_; }

private:
    Server_thread thread_;
    plat::Cap gate_;
    Cap_slot last_;  // the file of the last answer, kept until the next one
};

// The view, made with its thread and gate on first use (throws the
// platform's runtime error -12 when the gate cannot be made).
Rom_view &get_ta_rom_view();

}  // namespace VraLoader
