/*
 * Packs a message into one datagram with descriptors attached, and unpacks it again. wire_send
 * lays out header, words and item records in little endian and passes them to send_with_fds;
 * wire_recv gets them from recv_with_fds, checks them and deals the descriptors out in the order
 * they were added. Acknowledgements use the same two socket functions but carry a single byte and
 * no header. Sender and receiver must agree on record layout and descriptor order, because only
 * the flag bits and each item's count say whose descriptor is whose.
 */
#include "wire.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "vkbytes/byte_order.h"

namespace plat::detail {
namespace {

constexpr uint32_t magic = 0x314D4B56;  // "VKM1"
constexpr unsigned header_bytes = 12;
// Four 32-bit words, the last of them zero filler, then the 64-bit offset and size: 16 + 16 bytes.
constexpr unsigned item_bytes = 32;
constexpr unsigned max_bytes = header_bytes + Msgtag::max_words * 4 + max_items * item_bytes;
// One reply and one acknowledgement socket, plus the most each item may bring.
constexpr unsigned max_fds = 2 + max_items * max_item_fds;
constexpr uint32_t flag_reply = 1, flag_ack = 2;

}  // namespace

int wire_send(int sock, const Wire_out &m, int flags)
{
    uint8_t buf[max_bytes];
    int fds[max_fds];
    unsigned nfds = 0;
    // The low two bits say which sockets lead the descriptors, bits 8 to 15 hold the error. A
    // reply socket, no acknowledgement and error 5 give 0x501; wire_recv gets 5 back by shifting
    // right by 8.
    uint32_t f = (m.reply_fd >= 0 ? flag_reply : 0) | (m.ack_fd >= 0 ? flag_ack : 0) | (m.error & 0xFF) << 8;
    if (m.reply_fd >= 0)
        fds[nfds++] = m.reply_fd;
    if (m.ack_fd >= 0)
        fds[nfds++] = m.ack_fd;

    vkbytes::store_le32(buf, magic);
    vkbytes::store_le32(buf + 4, m.tag.raw());
    vkbytes::store_le32(buf + 8, f);
    uint8_t *p = buf + header_bytes;
    for (unsigned i = 0; i < m.tag.words(); ++i, p += 4)
        vkbytes::store_le32(p, m.words[i]);
    for (unsigned i = 0; i < m.tag.items(); ++i, p += item_bytes) {
        const Wire_item_out &it = m.items[i];
        vkbytes::store_le32(p, it.word0);
        vkbytes::store_le32(p + 4, it.kind);
        vkbytes::store_le32(p + 8, it.nfds);
        vkbytes::store_le32(p + 12, 0);
        vkbytes::store_le64(p + 16, it.offset);
        vkbytes::store_le64(p + 24, it.size);
        for (unsigned k = 0; k < it.nfds; ++k)
            fds[nfds++] = it.fds[k];
    }

    // The length is exactly what was written; wire_recv rejects a datagram whose size differs from
    // what its tag implies.
    return send_with_fds(sock, {buf, static_cast<size_t>(p - buf)}, {fds, nfds}, flags);
}

int send_with_fds(int sock, std::span<const uint8_t> data, std::span<const int> fds, int flags)
{
    if (fds.size() > max_fds_per_datagram)
        return -E2BIG;
    iovec iov{const_cast<uint8_t *>(data.data()), data.size()};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int) * max_fds_per_datagram)];
    if (!fds.empty()) {
        mh.msg_control = ctl;
        // CMSG_SPACE counts the padding after the data and CMSG_LEN does not: one descriptor on
        // 64-bit Linux takes 24 and 20 bytes. With no descriptors the control fields stay zero and
        // no SCM_RIGHTS record is sent.
        mh.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        cmsghdr *c = CMSG_FIRSTHDR(&mh);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    for (;;) {
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE instead of a SIGPIPE that could end
        // the process.
        if (::sendmsg(sock, &mh, flags | MSG_NOSIGNAL) >= 0)
            return 0;
        if (errno != EINTR)
            return -errno;
    }
}

long recv_with_fds(int sock, std::span<uint8_t> buf, unsigned max_fds, std::vector<Unique_fd> &fds, int flags,
                   int *msg_flags)
{
    iovec iov{buf.data(), buf.size()};
    alignas(cmsghdr) char ctl[CMSG_SPACE(sizeof(int) * max_fds_per_datagram)];
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    mh.msg_control = ctl;
    // The cap keeps the length within ctl, whatever max_fds the caller passes.
    mh.msg_controllen = CMSG_SPACE(sizeof(int) * std::min(max_fds, max_fds_per_datagram));
    ssize_t n;
    do
        n = ::recvmsg(sock, &mh, flags | MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return -errno;
    for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c; c = CMSG_NXTHDR(&mh, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // The record's length less its header gives the payload: on 64-bit Linux 28 - 16 = 12
        // bytes, so three descriptors.
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds.emplace_back(fd);
        }
    }
    *msg_flags = mh.msg_flags;
    return n;
}

int wire_recv(int sock, Wire_in &m, int flags)
{
    // One byte more than the largest message, so an oversized datagram shows up as a wrong length
    // or as MSG_TRUNC.
    uint8_t buf[max_bytes + 1];
    std::vector<Unique_fd> fds;
    int msg_flags = 0;
    // Every descriptor is owned first, so none leaks on a bad message.
    const long n = recv_with_fds(sock, buf, max_fds, fds, flags, &msg_flags);
    // Callers need only tell "nothing yet" from "channel unusable", so every other receive error
    // becomes -EPIPE.
    if (n < 0)
        return n == -EAGAIN ? -EAGAIN : -EPIPE;
    if (n == 0 && fds.empty())
        return -EPIPE;
    if (msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        return -EBADMSG;
    if (n < static_cast<ssize_t>(header_bytes) || vkbytes::load_le32(buf) != magic)
        return -EBADMSG;

    Msgtag tag = Msgtag::from_raw(vkbytes::load_le32(buf + 4));
    uint32_t f = vkbytes::load_le32(buf + 8);
    // The loops below trust the tag's counts, so they must first match the bytes received: 2 words
    // and 1 item need 12 + 8 + 32 = 52.
    if (!tag.fits() || tag.has_error() ||
        static_cast<size_t>(n) != header_bytes + tag.words() * 4 + tag.items() * item_bytes)
        return -EBADMSG;

    size_t next_fd = 0;
    // Hands out the next descriptor in sending order, or fails when the datagram brought too few.
    // Those not handed out close with the vector.
    auto take_fd = [&](Unique_fd &dst) {
        if (next_fd >= fds.size())
            return false;
        dst = std::move(fds[next_fd++]);
        return true;
    };
    if ((f & flag_reply) && !take_fd(m.reply))
        return -EBADMSG;
    if ((f & flag_ack) && !take_fd(m.ack))
        return -EBADMSG;

    const uint8_t *p = buf + header_bytes;
    for (unsigned i = 0; i < tag.words(); ++i, p += 4)
        m.words[i] = vkbytes::load_le32(p);
    for (unsigned i = 0; i < tag.items(); ++i, p += item_bytes) {
        Wire_item_in &it = m.items[i];
        it.word0 = vkbytes::load_le32(p);
        it.kind = vkbytes::load_le32(p + 4);
        it.nfds = vkbytes::load_le32(p + 8);
        it.offset = vkbytes::load_le64(p + 16);
        it.size = vkbytes::load_le64(p + 24);
        // Must come before the loop, as it.fds has only max_item_fds places.
        if (it.nfds > max_item_fds)
            return -EBADMSG;
        for (unsigned k = 0; k < it.nfds; ++k)
            if (!take_fd(it.fds[k]))
                return -EBADMSG;
    }
    // A descriptor nobody claimed means that flags and item counts disagree with what was sent.
    if (next_fd != fds.size())
        return -EBADMSG;
    // Set last, so tag and error change only for a message that passed every check; words and
    // items may already be partly filled on a failure.
    m.tag = tag;
    m.error = (f >> 8) & 0xFF;
    return 0;
}

int wire_send_error(int sock, unsigned code)
{
    Wire_out m;
    m.error = code;
    return wire_send(sock, m, MSG_DONTWAIT);
}

int wire_send_ack(int sock, unsigned code, int hand_back)
{
    const uint8_t b = static_cast<uint8_t>(code);
    // The descriptor span has length 0 when hand_back is -1, so the byte then travels alone.
    // MSG_DONTWAIT returns -EAGAIN on a full queue instead of blocking.
    return send_with_fds(sock, {&b, 1}, {&hand_back, hand_back >= 0 ? 1u : 0u}, MSG_DONTWAIT);
}

int wire_recv_ack(int sock, Unique_fd &back, int flags)
{
    uint8_t b;
    std::vector<Unique_fd> fds;
    int msg_flags = 0;
    const long n = recv_with_fds(sock, {&b, 1}, 1, fds, flags, &msg_flags);
    if (n < 0)
        return static_cast<int>(n);
    if (n == 0)
        return -EPIPE;
    if (!fds.empty())
        back = std::move(fds.front());
    // The byte is 0 to 255 and errors are negative, so one return value carries both without
    // overlap.
    return b;
}

}  // namespace plat::detail
