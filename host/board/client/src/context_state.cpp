/*
 * Connects a context to its driver and carries requests over that connection. connect opens the
 * socket, maps a sealed memory file as the staging area and offers the file in a hello message;
 * the reply supplies the pool address of the context's region. Afterwards a request takes pieces
 * of the area, fills them, and has transact name them to the driver by offset and length, so the
 * message itself holds no payload. The socket and the pieces are shared by a context's requests,
 * and nothing here takes the lock: callers hold it.
 */
#include "context_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tee_driver/driver_protocol.h"
#include "tee_driver/seqpacket.h"
#include "vkbytes/byte_order.h"

namespace {

using namespace tee_driver;

// The reply of exactly n bytes; false when the connection ended.
bool receive(int fd, uint8_t *buf, size_t n)
{
    const tee_driver::Received r = receive_message(fd, buf, n);
    if (r.file >= 0)
        ::close(r.file);
    return r.size == static_cast<ssize_t>(n);
}

// A memory file for the staging area, sealed so that it keeps its size.
int make_area_file()
{
    const int fd = ::memfd_create("teec_area", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    // The seals need a file created with MFD_ALLOW_SEALING and come after ftruncate, since they
    // forbid any later change of size. F_SEAL_SEAL then keeps the set of seals itself as it is.
    if (::ftruncate(fd, teec_context_state::area_size) != 0 ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int connect_socket(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the copy below includes the terminating
    // zero.
    if (path.size() >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // close may overwrite errno, and the caller picks its result by the errno of the failed
        // connect.
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

}  // namespace

teec_context_state::teec_context_state(int s, uint8_t *a, uint64_t r) : socket(s), area(a), region(r) {}

teec_context_state::~teec_context_state()
{
    ::munmap(area, area_size);
    // The driver gives the context's region back when the connection ends,
    // then ends its side: waiting for that makes the region free again by the
    // time the context is finalized.
    ::shutdown(socket, SHUT_WR);
    // The limit applies to each receive, so a driver that stays silent delays the destructor by
    // about five seconds and not forever.
    const timeval limit{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    uint8_t stray[hello_reply_size];
    for (;;) {
        const Received r = receive_message(socket, stray, sizeof stray);
        if (r.file >= 0)
            ::close(r.file);
        if (r.size <= 0)
            break;
    }
    ::close(socket);
}

TEEC_Result teec_context_state::connect(const std::string &path, teec_context_state **out)
{
    const int fd = connect_socket(path);
    // No socket file, or one nobody listens on, means there is no such device; other failures
    // count as communication errors.
    if (fd < 0)
        return errno == ENOENT || errno == ECONNREFUSED ? TEEC_ERROR_ITEM_NOT_FOUND
                                                        : TEEC_ERROR_COMMUNICATION;
    const int file = make_area_file();
    void *area =
        file < 0 ? MAP_FAILED : ::mmap(nullptr, area_size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    uint8_t hello[hello_size];
    vkbytes::store_le32(hello, op_hello);
    vkbytes::store_le32(hello + 4, protocol_version);
    vkbytes::store_le32(hello + 8, area_size);
    uint8_t reply[hello_reply_size];
    const bool answered =
        area != MAP_FAILED && send_message(fd, hello, sizeof hello, file) && receive(fd, reply, sizeof reply);
    // The mapping outlives its descriptor, so the file can be closed on success and failure alike.
    if (file >= 0)
        ::close(file);
    // reply is read only if it arrived whole. A failed area file, mapping, send or receive all end
    // up as status_refused and share the cleanup below.
    const uint32_t status = answered ? vkbytes::load_le32(reply) : status_refused;
    if (status != status_ok) {
        if (area != MAP_FAILED)
            ::munmap(area, area_size);
        ::close(fd);
        return status == status_no_room ? TEEC_ERROR_OUT_OF_MEMORY : TEEC_ERROR_COMMUNICATION;
    }
    *out = new teec_context_state(fd, static_cast<uint8_t *>(area), vkbytes::load_le64(reply + 4));
    return TEEC_SUCCESS;
}

std::optional<uint32_t> teec_context_state::take(size_t n)
{
    if (n > area_size)
        return std::nullopt;
    const auto offset = pieces.take(n);
    if (!offset)
        return std::nullopt;
    // The offset lies within the 2 MiB area, so it fits in 32 bits.
    return static_cast<uint32_t>(*offset);
}

bool teec_context_state::transact(uint32_t block, uint32_t size, const std::vector<teec::Range> &ranges)
{
    // The ranges are written one after another into the fixed msg buffer, so their number is
    // checked before anything is stored.
    if (ranges.size() > max_ranges)
        return false;
    uint8_t msg[max_message];
    vkbytes::store_le32(msg, op_transact);
    vkbytes::store_le32(msg + 4, block);
    vkbytes::store_le32(msg + 8, size);
    vkbytes::store_le32(msg + 12, static_cast<uint32_t>(ranges.size()));
    uint8_t *r = msg + transact_header_size;
    for (const teec::Range &range : ranges) {
        vkbytes::store_le32(r, range.offset);
        vkbytes::store_le32(r + 4, range.length);
        // Output-only ranges are marked in as well, so their staging bytes go to the pool before
        // the request is posted.
        vkbytes::store_le32(r + 8, range_in | (range.out ? range_out : 0));
        r += range_size;
    }
    uint8_t reply[4];
    return send_message(socket, msg, static_cast<size_t>(r - msg)) && receive(socket, reply, sizeof reply) &&
           vkbytes::load_le32(reply) == status_ok;
}
