// The channels of messages to one gate or thread. A message carries the far
// end of a socket pair whose near end the sender waits on: for the answer to
// a call, and for the receiver's acknowledgement of a timed call or a send.
// Making a pair costs more than the rest of a call, so the object a sender
// sends to keeps the pairs of its finished exchanges: the receiver hands the
// far end back with its answer or acknowledgement, and the next message to
// the same object carries it again.
//
// While a message is out the sender holds no copy of the far end, so a
// receiver that drops it unanswered or dies still fails the call, and a
// message dropped untaken is still seen as such. A pair is kept only after a
// clean exchange that brought its own far end back; after a timeout or an
// error it is closed, so an answer that comes late is dropped. Pairs are kept
// per object: a far end only ever reaches the receivers of that one gate or
// thread, and goes with the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "unique_fd.h"

namespace plat::detail {

enum class Channel_kind { reply, ack };

struct Channel {
    Unique_fd mine;       // the sender's end: the answer arrives here
    Unique_fd theirs;     // the end a message carries to the receiver
    uint64_t cookie = 0;  // the far end's socket cookie; 0: not kept after use
    int pid = -1;         // the process that made the pair
};

class Channel_pool {
public:
    // How many pairs of a kind are kept: as many as threads send at once, up
    // to this.
    static constexpr size_t kept_max = 4;

    // A kept channel of that kind or a new pair; nothing when no socket pair
    // can be made.
    std::optional<Channel> take(Channel_kind kind);
    // Keeps c when back, the end the receiver handed back, is c's own far end;
    // otherwise c and back are closed.
    void keep(Channel_kind kind, Channel c, Unique_fd back);

private:
    struct Kept {
        Channel_kind kind;
        Channel channel;
    };
    std::mutex lock_;
    std::vector<Kept> kept_;
};

}  // namespace plat::detail
