// The file calls: directory commands in the bound partition's buffer. The
// connection is held for the length of each call and for as long as a
// descriptor or a directory handle is open, since the server closes them
// all when the partition's pipe closes.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

#include "blockstore/pipe_protocol.h"
#include "lib_zel_sst/connection.h"
#include "lib_zel_sst/sst.h"
#include "vkbytes/byte_order.h"

namespace {

namespace bs = blockstore;
namespace rec = bs::dir_record;

constexpr const char *default_client = "sst_client";

std::atomic<int> error_word{0};

std::mutex &bind_lock()
{
    static std::mutex m;
    return m;
}
std::string &bound_name()
{
    static std::string name = default_client;
    return name;
}

int failed(int error)
{
    error_word = error;
    return -1;
}

// One command's words and name bytes; data follows the names.
struct Command {
    uint32_t letter;
    uint32_t arg0 = 0, arg1 = 0, arg2 = 0;
    const void *data = nullptr;  // copied into the data area
    uint32_t data_len = 0;
};

struct Outcome {
    int32_t result = -1;
    int32_t error = 0;
    uint64_t handle = 0;  // what 'O' wrote at offset 24
};

// Runs a command on the connection, whose lock the caller holds; out, when
// not null, receives out_len bytes of the data area afterwards.
bool run(zel_sst::Connection &c, const Command &cmd, Outcome &o, void *out = nullptr, uint32_t out_len = 0)
{
    uint8_t *b = c.buffer();
    if (b == nullptr || c.buffer_size() < bs::vfs_buffer_size || cmd.data_len > rec::data_size ||
        out_len > rec::data_size)
        return false;
    vkbytes::store_le32(b + rec::off_command, cmd.letter);
    vkbytes::store_le32(b + rec::off_result, static_cast<uint32_t>(-1));
    vkbytes::store_le32(b + rec::off_errno, 0);
    vkbytes::store_le32(b + rec::off_arg0, cmd.arg0);
    vkbytes::store_le32(b + rec::off_arg1, cmd.arg1);
    vkbytes::store_le32(b + rec::off_arg2, cmd.arg2);
    if (cmd.data_len != 0)
        std::memcpy(b + rec::off_data, cmd.data, cmd.data_len);
    zel_sst::Reply reply;
    if (c.request(bs::pipe_op::directory, {}, reply) != 0 || reply.status != 0)
        return false;
    o.result = static_cast<int32_t>(vkbytes::load_le32(b + rec::off_result));
    o.error = static_cast<int32_t>(vkbytes::load_le32(b + rec::off_errno));
    o.handle = vkbytes::load_le64(b + rec::off_arg2);
    if (out != nullptr)
        std::memcpy(out, b + rec::off_data, out_len);
    return true;
}

// The bound partition's connection for one call; keep() holds it on past
// the call (for a descriptor or a handle that stays open).
class Bound {
public:
    Bound()
    {
        std::string name;
        {
            std::lock_guard g(bind_lock());
            name = bound_name();
        }
        if (zel_sst::acquire(name, bs::level::vfs, &c_) != 0)
            c_ = nullptr;
    }
    ~Bound()
    {
        if (c_ != nullptr && !kept_)
            zel_sst::release(c_);
    }
    Bound(const Bound &) = delete;
    Bound &operator=(const Bound &) = delete;
    zel_sst::Connection *get() const { return c_; }
    void keep() { kept_ = true; }

private:
    zel_sst::Connection *c_ = nullptr;
    bool kept_ = false;
};

// Runs cmd on the bound partition's connection (see run): false with the
// error word set when it could not.
bool run_on(Bound &bound, const Command &cmd, Outcome &o, void *out = nullptr, uint32_t out_len = 0)
{
    if (bound.get() == nullptr) {
        failed(ENODEV);
        return false;
    }
    std::lock_guard g(bound.get()->lock);
    if (!run(*bound.get(), cmd, o, out, out_len)) {
        failed(EIO);
        return false;
    }
    return true;
}

// The result of a command as the file calls give it.
int result_of(const Outcome &o)
{
    return o.result < 0 ? failed(o.error != 0 ? o.error : EIO) : o.result;
}

int simple(const Command &cmd)
{
    Bound bound;
    Outcome o;
    return run_on(bound, cmd, o) ? result_of(o) : -1;
}

// A name as the command's bytes: without its zero, at most 256 bytes.
bool name_of(const char *path, uint32_t *len)
{
    if (path == nullptr)
        return false;
    const size_t n = strnlen(path, rec::name_max + 1);
    *len = static_cast<uint32_t>(n);
    return n <= rec::name_max;
}

int path_command(uint32_t letter, const char *path, bool length_in_arg1 = false, uint32_t arg0 = 0)
{
    uint32_t len = 0;
    if (!name_of(path, &len))
        return failed(path == nullptr ? EINVAL : ENAMETOOLONG);
    Command cmd{letter, length_in_arg1 ? arg0 : len, length_in_arg1 ? len : 0, 0, path, len};
    return simple(cmd);
}

int two_paths(uint32_t letter, const char *from, const char *to)
{
    uint32_t a = 0, b = 0;
    if (!name_of(from, &a) || !name_of(to, &b))
        return failed(from == nullptr || to == nullptr ? EINVAL : ENAMETOOLONG);
    std::string both = std::string(from, a) + std::string(to, b);
    return simple(Command{letter, a, b, 0, both.data(), a + b});
}

// The connection that a descriptor or handle keeps.
int descriptor_call(uint32_t letter, int fd, uint32_t arg1 = 0, uint32_t arg2 = 0)
{
    return simple(Command{letter, static_cast<uint32_t>(fd), arg1, arg2});
}

// Closes a descriptor ('D') or a directory handle ('Q'): the server forgets
// it, and with it its hold on the connection ends.
int closing(const Command &cmd)
{
    Bound bound;
    Outcome o;
    if (!run_on(bound, cmd, o))
        return -1;
    if (o.error != EBADF)
        zel_sst::release(bound.get());
    return result_of(o);
}

// Moves n bytes of a read ('B') or write ('C') in chunks of the data area;
// for a read, take gets each chunk's bytes from the data area. The count
// moved (each chunk's count clamped to the chunk), or -1.
template <class Take>
int in_chunks(uint32_t letter, int fd, const void *buf, uint32_t n, Take take)
{
    if (buf == nullptr && n != 0)
        return failed(EINVAL);
    Bound bound;
    if (bound.get() == nullptr)
        return failed(ENODEV);
    std::lock_guard g(bound.get()->lock);
    const bool writing = letter == bs::dir_cmd::write;
    uint32_t done = 0;
    while (done < n) {
        const uint32_t chunk = std::min(n - done, rec::data_size);
        const Command cmd{letter,
                          static_cast<uint32_t>(fd),
                          chunk,
                          0,
                          writing ? static_cast<const uint8_t *>(buf) + done : nullptr,
                          writing ? chunk : 0};
        Outcome o;
        if (!run(*bound.get(), cmd, o))
            return failed(EIO);
        if (o.result < 0)
            return result_of(o);
        // Never more than was asked for, whatever the count says.
        const uint32_t moved = std::min(static_cast<uint32_t>(o.result), chunk);
        if constexpr (!std::is_same_v<Take, std::nullptr_t>)
            take(bound.get()->buffer() + rec::off_data, done, moved);
        done += moved;
        if (moved < chunk)
            break;
    }
    return static_cast<int>(done);
}

}  // namespace

extern "C" {

int sst_l2_init_lib(void)
{
    return 0;
}

int sst_l2_bind(const char *client_name)
{
    if (client_name == nullptr || *client_name == '\0')
        return -22;
    std::lock_guard g(bind_lock());
    bound_name() = client_name;
    return 0;
}

int sst_l2_fopen(const char *path, int flags, int mode)
{
    uint32_t len = 0;
    if (!name_of(path, &len))
        return failed(path == nullptr ? EINVAL : ENAMETOOLONG);
    Bound bound;
    Outcome o;
    const Command cmd{
        bs::dir_cmd::open, static_cast<uint32_t>(flags), static_cast<uint32_t>(mode), len, path, len};
    if (!run_on(bound, cmd, o))
        return -1;
    if (o.result >= 0)
        bound.keep();
    return result_of(o);
}

int sst_l2_close(int fd)
{
    return closing(Command{bs::dir_cmd::close, static_cast<uint32_t>(fd)});
}

int sst_l2_read(int fd, void *buf, uint32_t n)
{
    return in_chunks(bs::dir_cmd::read, fd, buf, n, [&](uint8_t *area, uint32_t at, uint32_t got) {
        std::memcpy(static_cast<uint8_t *>(buf) + at, area, got);
    });
}

int sst_l2_write(int fd, const void *buf, uint32_t n)
{
    return in_chunks(bs::dir_cmd::write, fd, buf, n, nullptr);
}

int sst_l2_lseek(int fd, int offset, int whence)
{
    return descriptor_call(bs::dir_cmd::lseek, fd, static_cast<uint32_t>(offset),
                           static_cast<uint32_t>(whence));
}

int sst_l2_tell(int fd)
{
    return descriptor_call(bs::dir_cmd::tell, fd);
}

int sst_l2_size(int fd)
{
    return descriptor_call(bs::dir_cmd::size, fd);
}

int sst_l2_truncate(int fd, int length)
{
    return descriptor_call(bs::dir_cmd::ftruncate, fd, static_cast<uint32_t>(length));
}

int sst_l2_getflag(int fd)
{
    return descriptor_call(bs::dir_cmd::get_flags, fd);
}

int sst_l2_unlink(const char *path)
{
    return path_command(bs::dir_cmd::unlink, path);
}

int sst_l2_rename(const char *from, const char *to)
{
    return two_paths(bs::dir_cmd::rename, from, to);
}

int sst_l2_copy(const char *from, const char *to)
{
    return two_paths(bs::dir_cmd::copy, from, to);
}

int sst_l2_mkdir(const char *path, int mode)
{
    return path_command(bs::dir_cmd::mkdir, path, true, static_cast<uint32_t>(mode));
}

int sst_l2_rmdir(const char *path)
{
    return path_command(bs::dir_cmd::rmdir, path);
}

uint64_t sst_l2_opendir(const char *path)
{
    uint32_t len = 0;
    if (!name_of(path, &len)) {
        failed(path == nullptr ? EINVAL : ENAMETOOLONG);
        return 0;
    }
    Bound bound;
    Outcome o;
    if (!run_on(bound, Command{bs::dir_cmd::opendir, len, 0, 0, path, len}, o))
        return 0;
    if (o.handle == 0) {
        failed(o.error != 0 ? o.error : EIO);
        return 0;
    }
    bound.keep();
    return o.handle;
}

int sst_l2_readdir(uint64_t handle, uint32_t count, void *entries)
{
    if (count > rec::dirents_max || (entries == nullptr && count != 0))
        return failed(EINVAL);
    Bound bound;
    Outcome o;
    const Command cmd{bs::dir_cmd::readdir, static_cast<uint32_t>(handle),
                      static_cast<uint32_t>(handle >> 32), count};
    if (!run_on(bound, cmd, o, entries, count * rec::dirent_size))
        return -1;
    // Never more entries than were asked for, whatever the count says.
    return o.result < 0 ? result_of(o) : std::min(o.result, static_cast<int32_t>(count));
}

int sst_l2_closedir(uint64_t handle)
{
    return closing(
        Command{bs::dir_cmd::closedir, static_cast<uint32_t>(handle), static_cast<uint32_t>(handle >> 32)});
}

int sst_l2_get_proinfo_path(char *buf)
{
    if (buf == nullptr)
        return failed(EINVAL);
    Bound bound;
    Outcome o;
    if (!run_on(bound, Command{bs::dir_cmd::pronode}, o, buf, rec::name_max))
        return -1;
    buf[rec::name_max - 1] = '\0';
    return result_of(o);
}

int sst_l2_get_error(void)
{
    return error_word;
}

void sst_l2_set_error(int error)
{
    error_word = error;
}

void sst_l2_clr_error(void)
{
    error_word = 0;
}
}
