// Calls from the loader to a TA, each bounded in time: a TA that does not
// answer in time is taken for dead and ended, so that no hung TA holds up
// the opens and closes of every other TA.
//
// The bound is kept by a watch thread rather than by timed IPC (which costs
// a rendezvous of its own on every call): when a call has lasted longer, the
// watch ends the TA, which makes the call fail at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ipc.h"

namespace VraMgmt {

// How long a TA may take to answer one request (and to give its semaphore).
uint32_t ta_call_timeout_ms();
// A setting; tests make it short.
void set_ta_call_timeout_ms(uint32_t ms);

// Armed for the life of one call: after the bound, `expire` runs on the
// watch thread (it must make the call fail).
class Call_watch {
public:
    explicit Call_watch(std::function<void()> expire);
    ~Call_watch();
    Call_watch(const Call_watch &) = delete;
    Call_watch &operator=(const Call_watch &) = delete;
    // Whether the bound ran out (and expire ran or runs).
    bool expired() const;

    struct Entry;

private:
    std::shared_ptr<Entry> entry_;
};

// One call on a TA's gate, the request in the MRs; `end` ends the TA when
// the call lasts too long, which timed_out then tells.
plat::Msgtag call_ta(plat::Cap gate, plat::Msgtag tag, const std::function<void()> &end, bool &timed_out);

}  // namespace VraMgmt
