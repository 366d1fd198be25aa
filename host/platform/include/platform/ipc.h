// IPC operations on the calling thread's UTCB.
#pragma once

#include <cstdint>

#include "platform/cap.h"
#include "platform/msgtag.h"
#include "platform/utcb.h"

namespace plat {

// IPC error codes (the code of a tag with the error flag, see ipc_error).
namespace ipc_err {
inline constexpr unsigned snd_timeout = 2;
inline constexpr unsigned rcv_timeout = 3;
inline constexpr unsigned not_existent = 4;
inline constexpr unsigned snd_canceled = 6;
inline constexpr unsigned rcv_canceled = 7;
inline constexpr unsigned msg_cut = 9;
}  // namespace ipc_err

// The value the system's code reports for a failed IPC with error code `code`.
constexpr int ipc_failure(unsigned code)
{
    return -2000 - static_cast<int>(code);
}

class Timeout {
public:
    static constexpr Timeout never() { return Timeout(never_us); }
    static constexpr Timeout zero() { return Timeout(0); }
    static constexpr Timeout us(uint64_t us) { return Timeout(us < never_us ? us : never_us - 1); }
    static constexpr Timeout ms(uint64_t ms) { return us(ms * 1000); }
    constexpr bool is_never() const { return us_ == never_us; }
    constexpr uint64_t as_us() const { return us_; }

private:
    static constexpr uint64_t never_us = ~uint64_t{0};
    constexpr explicit Timeout(uint64_t us) : us_(us) {}
    uint64_t us_;
};

struct Timeouts {
    Timeout snd = Timeout::never();
    Timeout rcv = Timeout::never();
};

// Sends MR0.. as described by tag to dest and waits for the reply, which lands
// in the MRs (words beyond the received count read 0). The send phase ends when
// the receiver has taken the message.
Msgtag call(Cap dest, Msgtag tag, Timeouts t = {});

// One-way send; returns once the receiver has taken the message (rendezvous)
// or with snd_timeout, in which case the message is not delivered.
Msgtag send(Cap dest, Msgtag tag, Timeout snd = Timeout::never());

// Open wait on the calling thread: a message on any gate bound to it, or a send
// to its thread capability (label 0). *label receives the gate's label.
Msgtag wait(uintptr_t *label, Timeout rcv = Timeout::never());

// Answers the last message received by this thread with send timeout 0: a
// caller that no longer waits loses the reply. Without a pending caller the
// reply is dropped.
Msgtag reply(Msgtag tag);

Msgtag reply_and_wait(Msgtag tag, uintptr_t *label, Timeout rcv = Timeout::never());

// Waits for no partner: returns after t; with Timeout::never() never returns.
void sleep(Timeout t);

// Error code of a failed IPC (0 when tag has no error flag).
unsigned ipc_error(Msgtag tag);

// The outcome of an IPC as the system's code reports it: ipc_failure() of the
// error code for a failed IPC, else the reply label.
inline int ipc_result(Msgtag tag)
{
    return tag.has_error() ? ipc_failure(ipc_error(tag)) : tag.label();
}

// An error flag or a non-zero reply label.
inline bool ipc_failed(Msgtag tag)
{
    return tag.has_error() || tag.label() != 0;
}

// The process id of the task that sent the message this thread received
// last (by wait or reply_and_wait), or -1 when none was received or it is
// unknown. A server uses it to tell which client a request came from.
int sender_pid();

// The calling thread's capability (allocated on first use).
Cap this_thread_cap();

}  // namespace plat
