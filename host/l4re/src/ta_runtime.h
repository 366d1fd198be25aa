// The TA runtime: serves the loader's requests on the TA's "tee_server"
// gate with the TA's buffer and semaphore, and calls the TA's entry points.
#pragma once

#include <cstdint>
#include <map>

#include "platform/server.h"
#include "ta_entry.h"

namespace l4re {

class Ta_runtime final : public plat::Server_object {
public:
    // A TA that gets no open-session requests (one not of type 0) is invoked
    // with session number 0, and no session context.
    Ta_runtime(const Ta_entry &ta, bool sessionless, plat::Cap buffer, uint8_t *buffer_bytes,
               uint32_t semaphore);
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    struct Session {
        void *context;
        TEE_Identity client;
    };
    int open_session(plat::Msg_stream &ios);
    int call_entry(uint32_t cmd, plat::Msg_stream &ios);
    [[noreturn]] void quit();

    const Ta_entry ta_;
    const bool sessionless_;
    const plat::Cap buffer_;
    uint8_t *const bytes_;
    const uint64_t size_;
    const uint32_t semaphore_;
    std::map<uint32_t, Session> sessions_;
    uint32_t next_session_ = 1;
};

// From now on a TA that faults (a bad access, an abort) in the middle of a
// request answers it as a TA that panicked, then dies of the fault.
void answer_faults_as_panics();

// "ta_service": the second gate of a TA; the runtime offers nothing on it.
class Ta_service final : public plat::Server_object {
public:
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
};

}  // namespace l4re
