// The datagram a message travels in on a gate: a header, the words and one
// record per item; descriptors ride along with SCM_RIGHTS in this order:
// reply socket, acknowledgement socket, then each item's descriptors. An
// answer's reply socket is the caller's own, handed back for its next call.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kobject.h"
#include "platform/msgtag.h"
#include "unique_fd.h"

namespace plat::detail {

inline constexpr unsigned max_items = Msgtag::max_words / Msgtag::item_words;
inline constexpr unsigned max_item_fds = 2;

struct Wire_item_out {
    uint32_t word0 = 0;  // rights | map flags
    uint32_t kind = 0;   // a Kind, or 0 for the invalid capability
    std::array<int, max_item_fds> fds{-1, -1};
    unsigned nfds = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct Wire_out {
    Msgtag tag;
    const uint32_t *words = nullptr;
    std::array<Wire_item_out, max_items> items{};
    int reply_fd = -1;
    int ack_fd = -1;
    unsigned error = 0;  // non-zero: an IPC error answered instead of a message
};

struct Wire_item_in {
    uint32_t word0 = 0;
    uint32_t kind = 0;
    std::array<Unique_fd, max_item_fds> fds;
    unsigned nfds = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct Wire_in {
    Msgtag tag;
    std::array<uint32_t, Msgtag::max_words> words{};
    std::array<Wire_item_in, max_items> items;
    Unique_fd reply;
    Unique_fd ack;
    unsigned error = 0;
};

// The most descriptors one datagram may carry.
inline constexpr unsigned max_fds_per_datagram = 253;

// Sends one datagram of data with fds (SCM_RIGHTS), again when a signal
// interrupts the send. Returns 0 or -errno.
int send_with_fds(int sock, std::span<const uint8_t> data, std::span<const int> fds, int flags);

// Receives one datagram into buf, again when a signal interrupts the wait,
// and takes ownership of every descriptor it carries (at most max_fds are
// taken in), so none leaks whatever the datagram turns out to be. Returns the
// byte count or -errno; *msg_flags gets the datagram's flags (MSG_TRUNC,
// MSG_CTRUNC).
long recv_with_fds(int sock, std::span<uint8_t> buf, unsigned max_fds, std::vector<Unique_fd> &fds, int flags,
                   int *msg_flags);

// Sends m on sock. Returns 0 or -errno.
int wire_send(int sock, const Wire_out &m, int flags);

// Receives one datagram. Returns 0, -EAGAIN, -EPIPE (peer gone, no data) or
// -EBADMSG (not a well-formed message; every descriptor it carried is closed).
int wire_recv(int sock, Wire_in &m, int flags);

// An answer that carries only an IPC error code for the sender.
int wire_send_error(int sock, unsigned code);

// The one-byte acknowledgement: 0 = taken, else an IPC error code for the
// sender. hand_back, unless -1, is the channel's far end, returned to the
// sender with it.
int wire_send_ack(int sock, unsigned code, int hand_back = -1);

// Receives an acknowledgement: its code, or -errno (-EPIPE: the channel closed
// without one); back gets the far end it carried.
int wire_recv_ack(int sock, Unique_fd &back, int flags);

}  // namespace plat::detail
