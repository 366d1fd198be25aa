#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "commands.h"
#include "unique_fd.h"

namespace nw {
namespace {

constexpr size_t copy_block = 65536;

// The command's first path, and its second one when second is not null; false
// with -ENAMETOOLONG in *err when one has no zero inside the payload.
bool read_paths(const Command_context &c, std::string *first, std::string *second, int32_t *err)
{
    size_t offset = 0;
    auto a = payload_string(c.payload, &offset);
    auto b = second ? payload_string(c.payload, &offset) : std::nullopt;
    if (!a || (second && !b)) {
        *err = -ENAMETOOLONG;
        return false;
    }
    *first = std::move(*a);
    if (second)
        *second = std::move(*b);
    return true;
}

// Runs op on the directory that holds path's last component and that name.
template <class Op>
int32_t at_parent(const Sandbox &sandbox, const std::string &path, Op op)
{
    std::string name;
    Unique_fd dir(sandbox.open_parent(path, &name));
    if (dir.get() < 0)
        return dir.release();
    return op(dir.get(), name.c_str()) == 0 ? 0 : -errno;
}

// Copies [at, end) of from to the same place in to.
int32_t copy_range(int from, int to, off_t at, off_t end, uint8_t *block)
{
    while (at < end) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - at, copy_block));
        const ssize_t n = ::pread(from, block, want, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -errno;
        if (n == 0)
            return 0;  // the source shrank meanwhile
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::pwrite(to, block + done, static_cast<size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return -errno;
            done += w;
        }
        at += n;
    }
    return 0;
}

// Copies the data of from (size bytes) into the empty file to and leaves
// the holes as holes, so a large sparse file costs only its data.
int32_t copy_contents(int from, int to, off_t size)
{
    std::unique_ptr<uint8_t[]> block(new uint8_t[copy_block]);
    for (off_t at = 0; at < size;) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;  // only a hole is left
        off_t hole = data < 0 ? size : ::lseek(from, data, SEEK_HOLE);
        if (data < 0 || hole < 0) {  // no hole information: copy the rest as data
            data = at;
            hole = size;
        }
        const int32_t r = copy_range(from, to, data, std::min(hole, size), block.get());
        if (r != 0)
            return r;
        at = hole;
    }
    return ::ftruncate(to, size) == 0 ? 0 : -errno;
}

}  // namespace

std::optional<std::string> payload_string(std::span<const uint8_t> payload, size_t *offset)
{
    if (*offset >= payload.size())
        return std::nullopt;
    const auto *start = payload.data() + *offset;
    const size_t room = std::min(payload.size() - *offset, size_t{PATH_MAX});
    const void *zero = std::memchr(start, 0, room);
    if (zero == nullptr)
        return std::nullopt;
    const size_t len = static_cast<size_t>(static_cast<const uint8_t *>(zero) - start);
    *offset += len + 1;
    return std::string(reinterpret_cast<const char *>(start), len);
}

int32_t unlink_path(const Command_context &c)
{
    std::string path;
    int32_t err = 0;
    if (!read_paths(c, &path, nullptr, &err))
        return err;
    return at_parent(c.sandbox, path, [](int dir, const char *name) { return ::unlinkat(dir, name, 0); });
}

int32_t make_directory(const Command_context &c)
{
    std::string path;
    int32_t err = 0;
    if (!read_paths(c, &path, nullptr, &err))
        return err;
    const mode_t mode = permission_bits(c.arg1);
    return at_parent(c.sandbox, path,
                     [mode](int dir, const char *name) { return ::mkdirat(dir, name, mode); });
}

int32_t remove_directory(const Command_context &c)
{
    std::string path;
    int32_t err = 0;
    if (!read_paths(c, &path, nullptr, &err))
        return err;
    return at_parent(c.sandbox, path,
                     [](int dir, const char *name) { return ::unlinkat(dir, name, AT_REMOVEDIR); });
}

int32_t rename_path(const Command_context &c)
{
    std::string from, to;
    int32_t err = 0;
    if (!read_paths(c, &from, &to, &err))
        return err;
    std::string from_name, to_name;
    Unique_fd from_dir(c.sandbox.open_parent(from, &from_name));
    if (from_dir.get() < 0)
        return from_dir.release();
    Unique_fd to_dir(c.sandbox.open_parent(to, &to_name));
    if (to_dir.get() < 0)
        return to_dir.release();
    return ::renameat(from_dir.get(), from_name.c_str(), to_dir.get(), to_name.c_str()) == 0 ? 0 : -errno;
}

int32_t copy_path(const Command_context &c)
{
    std::string from, to;
    int32_t err = 0;
    if (!read_paths(c, &from, &to, &err))
        return err;
    Unique_fd source(c.sandbox.open(from, O_RDONLY, 0));
    if (source.get() < 0)
        return source.release();
    struct stat source_st {};
    if (::fstat(source.get(), &source_st) != 0)
        return -errno;
    if (!S_ISREG(source_st.st_mode))
        return -EINVAL;
    Unique_fd target(c.sandbox.open(to, O_WRONLY | O_CREAT, source_st.st_mode & 0777));
    if (target.get() < 0)
        return target.release();
    struct stat target_st {};
    if (::fstat(target.get(), &target_st) != 0)
        return -errno;
    // Copying a file onto itself would empty it.
    if (target_st.st_dev == source_st.st_dev && target_st.st_ino == source_st.st_ino)
        return -EINVAL;
    if (::ftruncate(target.get(), 0) != 0)
        return -errno;
    return copy_contents(source.get(), target.get(), source_st.st_size);
}

}  // namespace nw
