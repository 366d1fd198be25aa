// A datagram that a peer task sends on a gate, with descriptors riding along:
// decoded, its items checked against receive windows and delivered into
// capability slots, and its words read through a message stream, as a
// server's receive does. Nothing it carries may leak: afterwards the lowest
// free descriptor is the one it was before.
//
// Input: byte 0 picks how many descriptors ride along (0-6), byte 1 the
// stream reads (two bits each), the rest is the datagram.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "items.h"
#include "platform/cap_alloc.h"
#include "platform/msg_stream.h"
#include "wire.h"

namespace {

using namespace plat;
using namespace plat::detail;

constexpr unsigned max_fds = 6;

// A memory file whose copies ride along: it passes for an object of any kind.
int memory_file()
{
    static const int fd = [] {
        const int f = memfd_create("fuzz_wire", MFD_CLOEXEC);
        if (f < 0 || ftruncate(f, 8192) != 0)
            __builtin_trap();
        return f;
    }();
    return fd;
}

int lowest_free_fd()
{
    const int fd = dup(memory_file());
    close(fd);
    return fd;
}

void send_datagram(int sock, const uint8_t *data, size_t size, unsigned nfds)
{
    int fds[max_fds];
    std::fill_n(fds, nfds, memory_file());
    send_with_fds(sock, {data, size}, {fds, nfds}, MSG_DONTWAIT);
}

void read_stream(Msgtag tag, const uint32_t *mr, uint8_t reads)
{
    Msg_stream s;
    s.load(tag, mr);
    for (int i = 0; i < 4; ++i) {
        switch ((reads >> (2 * i)) & 3) {
        case 0:
            s.get_u32();
            break;
        case 1:
            s.get_u64();
            break;
        case 2: {
            uint8_t text[64];
            s.get_string(text, sizeof text);
            break;
        }
        default:
            s.get_u8();
            break;
        }
    }
    for (unsigned i = 0; i < s.items(); ++i) {
        s.item_cap(i);
        s.item_rights(i);
    }
}

// A received message delivered into capability windows, then read.
void deliver_and_read(Wire_in &in, uint8_t reads)
{
    Rcv_window windows[Utcb::max_windows];
    for (auto &w : windows)
        w = Rcv_window::for_cap(cap_alloc());
    uint32_t mr[Utcb::mr_count] = {};
    if (check_items(in, windows) == 0) {
        deliver(in, windows, mr);
        read_stream(in.tag, mr, reads);
    }
    for (auto &w : windows)
        cap_release(w.slot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const unsigned nfds = data[0] % (max_fds + 1);
    const uint8_t reads = data[1];
    const int free_before = lowest_free_fd();
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        return 0;
    send_datagram(sv[0], data + 2, size - 2, nfds);
    {
        Wire_in in;
        if (wire_recv(sv[1], in, MSG_DONTWAIT) == 0)
            deliver_and_read(in, reads);
    }
    // The words as a stream whatever their tag claims, as a server that
    // read a message from its registers would.
    if (size >= 6) {
        uint32_t mr[Utcb::mr_count] = {};
        std::memcpy(mr, data + 6, std::min(size - 6, sizeof mr));
        uint32_t raw;
        std::memcpy(&raw, data + 2, sizeof raw);
        read_stream(Msgtag::from_raw(raw), mr, reads);
    }
    close(sv[0]);
    close(sv[1]);
    if (lowest_free_fd() != free_before)
        __builtin_trap();  // a descriptor leaked
    return 0;
}
