/*
 * Serves client contexts over a listening Unix socket. An accept thread gives each connection a
 * thread and a Session, whose loop reads a message, acts on it and sees it answered. Hello maps
 * the client's memory file and takes a zeroed region of the pool; it must succeed before a
 * transact is accepted. Transact copies the inputs into the region, posts the request to the rings
 * and waits while the callback posted with it copies the outputs back and replies. Sessions share
 * the region allocator and the rings through the driver, stopping_ ends their waits, and the
 * destructor joins their threads.
 */
#include "tee_driver/tee_driver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "portico/nq_layout.h"
#include "tee_driver/driver_protocol.h"
#include "tee_driver/range_allocator.h"
#include "tee_driver/seqpacket.h"
#include "vkbytes/byte_order.h"

namespace tee_driver {
namespace {

namespace nq = portico::nq;

constexpr uint64_t client_request = 0;
// How often a wait for the rings looks whether the driver stops.
constexpr auto wait_slice = std::chrono::milliseconds(100);

void close_fd(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Whether [offset, offset + length) lies in an area of size bytes.
bool inside(uint64_t offset, uint64_t length, uint64_t size)
{
    // Written as a subtraction so that offset + length cannot wrap. With size 8192, offset 4096
    // allows up to 4096 bytes and offset 8192 allows none.
    return offset <= size && length <= size - offset;
}

// Moves all n bytes or reports failure: short transfers continue where they stopped, and a return
// of 0, such as the end of the file, is a failure, so the loop cannot spin.
bool transfer(bool to_ram, int fd, uint8_t *bytes, uint64_t n, uint64_t at)
{
    while (n > 0) {
        const ssize_t r = to_ram ? ::pwrite(fd, bytes, n, static_cast<off_t>(at))
                                 : ::pread(fd, bytes, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        bytes += r;
        at += static_cast<uint64_t>(r);
        n -= static_cast<uint64_t>(r);
    }
    return true;
}

void send_status(int fd, uint32_t status, int flags = 0)
{
    uint8_t reply[4];
    vkbytes::store_le32(reply, status);
    send_message(fd, reply, sizeof reply, -1, flags);
}

struct Range {
    uint32_t offset, length, flags;
};

// A transact's answer to the client: sent once, by the notification that
// brings the answer, unless the driver stopped before and abandoned it.
struct Completion {
    // The callback holds this lock while it copies and replies, so a thread that sets abandoned
    // knows that the callback has either finished or will do nothing.
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
};

}  // namespace

// One client context: its staging area, mapped here, and its region.
class Tee_driver::Session {
public:
    Session(Tee_driver &driver, int fd) : d_(driver), fd_(fd) {}
    ~Session()
    {
        if (area_)
            ::munmap(area_, area_size_);
        // region_ holds an address in the pool, while the allocator counts from 0, so the base is
        // taken off again.
        if (region_)
            d_.regions_->give_back(*region_ - d_.pool_base_);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Serves the connection until the client closes it or the driver stops.
    void run();

private:
    void hello(const uint8_t *msg, size_t n, int file);
    // The reply's status, or none once the reply has been sent.
    std::optional<uint32_t> transact(const uint8_t *msg, size_t n);
    bool hand_over(const uint8_t *msg, size_t n, int file);
    bool copy(bool to_ram, uint64_t offset, uint64_t length);
    bool zero_region();

    Tee_driver &d_;
    const int fd_;
    uint8_t *area_ = nullptr;
    uint64_t area_size_ = 0;
    std::optional<uint64_t> region_;
};

// The descriptor is closed by whoever joins the thread, not by the thread itself, so its number
// cannot be reused while the session or the destructor still works with it.
struct Tee_driver::Connection {
    int fd;
    std::atomic<bool> done{false};
    std::thread thread;
};

void Tee_driver::Session::run()
{
    std::array<uint8_t, max_message> msg;
    for (;;) {
        const Received in = receive_message(fd_, msg.data(), msg.size());
        if (in.size <= 0) {
            close_fd(in.file);
            return;
        }
        // A message that was cut arrives as size 113, one above the buffer's 112. Neither handler
        // accepts that length: hello needs 12, and transact needs 16 + 12 * count with count at
        // most 8.
        const auto n = static_cast<size_t>(in.size);
        const uint32_t op = n >= 4 ? vkbytes::load_le32(msg.data()) : 0;
        // A second hello is refused because area_ is set. After a hello that failed, area_ is null
        // again and the client may try once more on the same connection.
        if (op == op_hello && !area_) {
            hello(msg.data(), n, in.file);
            continue;
        }
        close_fd(in.file);
        if (const auto status = op == op_transact && area_ ? transact(msg.data(), n) : status_refused)
            send_status(fd_, *status);
    }
}

void Tee_driver::Session::hello(const uint8_t *msg, size_t n, int file)
{
    uint8_t reply[hello_reply_size] = {};
    uint32_t status = status_refused;
    if (hand_over(msg, n, file)) {
        if (const auto offset = d_.regions_->take(area_size_))
            region_ = d_.pool_base_ + *offset;
        if (!region_) {
            status = status_no_room;
        } else if (!zero_region()) {
            // The region is given back and cleared here, otherwise the destructor would give it
            // back a second time.
            d_.regions_->give_back(*region_ - d_.pool_base_);
            region_.reset();
        } else {
            status = status_ok;
        }
    }
    // The mapping stays valid without the descriptor, so the file is closed whether or not the
    // hello succeeded.
    close_fd(file);
    if (status != status_ok && area_) {
        ::munmap(area_, area_size_);
        area_ = nullptr;
    }
    vkbytes::store_le32(reply, status);
    vkbytes::store_le64(reply + 4, status == status_ok ? *region_ : 0);
    send_message(fd_, reply, sizeof reply);
}

// Maps the client's area: whole pages, no larger than the pool, in a memory
// file sealed against shrinking so that it cannot be cut under the mapping.
bool Tee_driver::Session::hand_over(const uint8_t *msg, size_t n, int file)
{
    if (n != hello_size || file < 0 || vkbytes::load_le32(msg + 4) != protocol_version)
        return false;
    const uint32_t size = vkbytes::load_le32(msg + 8);
    struct stat st {};
    // The seals are read before the size. A seal cannot be removed, so once F_SEAL_SHRINK is seen,
    // the size that fstat reports afterwards can no longer fall; in the other order the file could
    // be cut between the two calls.
    const int seals = ::fcntl(file, F_GET_SEALS);
    if (size == 0 || size % area_unit != 0 || size > d_.pool_size_ || ::fstat(file, &st) != 0 ||
        static_cast<uint64_t>(st.st_size) < size || seals < 0 || !(seals & F_SEAL_SHRINK))
        return false;
    void *p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (p == MAP_FAILED)
        return false;
    area_ = static_cast<uint8_t *>(p);
    area_size_ = size;
    return true;
}

// A region given to a context holds nothing of the one before.
bool Tee_driver::Session::zero_region()
{
    const auto w = d_.ram_.window(*region_, area_size_, true);
    if (!w)
        return false;
    // Zeros go out in pieces of 64 KiB, the last one shortened: an area of 69632 bytes takes one
    // write of 65536 and one of 4096.
    std::vector<uint8_t> zeros(area_unit * 16, 0);
    for (uint64_t done = 0; done < area_size_; done += zeros.size())
        if (!transfer(true, w->fd, zeros.data(), std::min<uint64_t>(zeros.size(), area_size_ - done),
                      w->offset + done))
            return false;
    return true;
}

bool Tee_driver::Session::copy(bool to_ram, uint64_t offset, uint64_t length)
{
    if (length == 0)
        return true;
    const auto w = d_.ram_.window(*region_ + offset, length, true);
    return w && transfer(to_ram, w->fd, area_ + offset, length, w->offset);
}

// The request is answered to the client in the normal world's notification
// that brings its answer, as an interrupt handler completes a request: the
// outputs are copied back and the reply sent there, while this thread only
// waits until that is done (or the driver stops first).
std::optional<uint32_t> Tee_driver::Session::transact(const uint8_t *msg, size_t n)
{
    if (n < transact_header_size)
        return status_refused;
    const uint32_t block = vkbytes::load_le32(msg + 4);
    const uint32_t block_size = vkbytes::load_le32(msg + 8);
    const uint32_t count = vkbytes::load_le32(msg + 12);
    // The count is bounded before it is multiplied, so the product cannot wrap. The length must
    // match exactly: two ranges need 16 + 2 * 12 = 40 bytes.
    if (count > max_ranges || n != transact_header_size + count * range_size || block % block_align != 0 ||
        block_size == 0 || !inside(block, block_size, area_size_))
        return status_refused;
    std::array<Range, max_ranges> ranges;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *r = msg + transact_header_size + i * range_size;
        ranges[i] = {vkbytes::load_le32(r), vkbytes::load_le32(r + 4), vkbytes::load_le32(r + 8)};
        // Every range is checked before the first copy, so a bad one refuses the transact with the
        // pool untouched.
        if (!inside(ranges[i].offset, ranges[i].length, area_size_))
            return status_refused;
    }
    for (uint32_t i = 0; i < count; ++i)
        if ((ranges[i].flags & range_in) && !copy(true, ranges[i].offset, ranges[i].length))
            return status_refused;
    nq::Nq_entry request;
    request.command = nq::client_api;
    request.sub_command = client_request;
    request.param0 = *region_ + block;
    request.param1 = block_size;

    // Shared with the callback, which may still be held by the queues after this call has given up
    // and returned.
    auto completion = std::make_shared<Completion>();
    // The ranges are captured by value because this frame may be gone when the callback runs. The
    // session may be gone too, so nothing of it may be touched before abandoned has been checked.
    auto answered = [this, completion, ranges, count](const nq::Nq_entry &) {
        std::lock_guard g(completion->lock);
        if (completion->abandoned)
            return;
        uint32_t status = status_ok;
        // A range that cannot be copied back turns the status into refused, but the remaining
        // ranges are still copied.
        for (uint32_t i = 0; i < count; ++i)
            if ((ranges[i].flags & range_out) && !copy(false, ranges[i].offset, ranges[i].length))
                status = status_refused;
        // Never blocks the notification: a client that does not read its
        // replies loses them.
        send_status(fd_, status, MSG_DONTWAIT);
        completion->done = true;
        completion->changed.notify_all();
    };
    // Each try lasts one slice of 100 ms, so a post that cannot go through notices a stopping
    // driver between tries.
    while (!d_.queues_.post(request, wait_slice, answered))
        if (d_.stopping_)
            return status_unanswered;
    std::unique_lock g(completion->lock);
    while (!completion->changed.wait_for(g, wait_slice, [&] { return completion->done; }))
        if (d_.stopping_) {
            // Set with the lock held and done still false: a later callback sends nothing, and the
            // status returned here becomes the single reply.
            completion->abandoned = true;
            return status_unanswered;
        }
    return std::nullopt;
}

std::unique_ptr<Tee_driver> Tee_driver::start(const std::filesystem::path &socket,
                                              const outside::Phys_memory &ram, uint64_t pool_base,
                                              uint64_t pool_size, nwq::Normal_world_queues &queues,
                                              std::string &error)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // A path as long as sun_path is refused too, since the copy below includes the terminating
    // zero.
    if (path.size() >= sizeof addr.sun_path) {
        error = "the driver's socket path is too long: " + path;
        return nullptr;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // bind fails on a name that already exists, so a socket file left in the directory is unlinked
    // before it.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ::unlink(path.c_str());
    // Made for the owner only: the device's normal world is the user's.
    const mode_t old_mask = ::umask(0077);
    // The mask decides the mode of the socket file that bind creates. It belongs to the whole
    // process, so it is changed just around this call.
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::umask(old_mask);
    if (!bound || ::listen(fd, 16) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        close_fd(fd);
        return nullptr;
    }
    return std::unique_ptr<Tee_driver>(new Tee_driver(socket, fd, ram, pool_base, pool_size, queues));
}

Tee_driver::Tee_driver(const std::filesystem::path &socket, int listener, const outside::Phys_memory &ram,
                       uint64_t pool_base, uint64_t pool_size, nwq::Normal_world_queues &queues)
    : socket_(socket), listener_(listener), ram_(ram),
      regions_(std::make_unique<Range_allocator>(pool_size, area_unit)), pool_base_(pool_base),
      pool_size_(pool_size), queues_(queues)
{
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0)
        stop_pipe_[0] = stop_pipe_[1] = -1;
    // Started last, because the loop uses the listener, the pipe and the other members at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

Tee_driver::~Tee_driver()
{
    // The order matters: the flag and the pipe byte end the accept loop, and once that thread is
    // joined no connection can be added. Shutting the sockets down then wakes sessions blocked in
    // a receive, while those inside a transact see the flag within a slice. Descriptors are closed
    // after the joins.
    stopping_ = true;
    const char b = 1;
    (void)!::write(stop_pipe_[1], &b, 1);
    acceptor_.join();
    {
        std::lock_guard g(lock_);
        for (auto &c : connections_)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto &c : connections_) {
        c->thread.join();
        ::close(c->fd);
    }
    close_fd(listener_);
    close_fd(stop_pipe_[0]);
    close_fd(stop_pipe_[1]);
    ::unlink(socket_.c_str());
}

void Tee_driver::accept_loop()
{
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (!stopping_) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (stopping_ || fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Ended connections are collected when the next client arrives, so the last ones may stay
        // in the list until the destructor joins them.
        reap();
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        // The connection lives on the heap, so this pointer stays good when its owner moves into
        // the list.
        Connection *raw = c.get();
        c->thread = std::thread([this, raw] {
            Session(*this, raw->fd).run();
            // The session has given its region back: the client's finalize,
            // which waits for this end of the connection, may return.
            ::shutdown(raw->fd, SHUT_RDWR);
            // Set as the thread's last act, so that the join in reap, which runs under the lock,
            // has next to nothing to wait for.
            raw->done = true;
        });
        // Added after the thread member has been assigned, so reap and the destructor find a
        // thread they can join.
        std::lock_guard g(lock_);
        connections_.push_back(std::move(c));
    }
}

// Joins the connections that have ended.
void Tee_driver::reap()
{
    std::lock_guard g(lock_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            ::close((*it)->fd);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace tee_driver
