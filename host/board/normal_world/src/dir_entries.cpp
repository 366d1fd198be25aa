/*
 * Serves the directory commands of the window. Opening turns a sandbox descriptor into a stream
 * kept in the descriptor table, and later commands find it by its number. Reads go on from the
 * stream's position, so repeated calls walk the directory until one returns 0.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "commands.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace nw {
namespace {

void store_entry(uint8_t *slot, const dirent &e)
{
    // Clears old payload bytes and supplies the zero after the name, which is cut to leave room
    // for it.
    std::memset(slot, 0, vkvfs::dirent_size);
    vkbytes::store_le64(slot + vkvfs::dirent_off_ino, e.d_ino);
    vkbytes::store_le64(slot + vkvfs::dirent_off_off, static_cast<uint64_t>(e.d_off));
    vkbytes::store_le16(slot + vkvfs::dirent_off_reclen, vkvfs::dirent_size);
    slot[vkvfs::dirent_off_type] = e.d_type;
    const size_t n = strnlen(e.d_name, vkvfs::dirent_name_max - 1);
    std::memcpy(slot + vkvfs::dirent_off_name, e.d_name, n);
}

DIR *stream_of(const Command_context &c)
{
    const Open_file *f = c.descriptors.find(static_cast<int32_t>(c.arg1));
    // A handle is one of the agent's numbers; the high word is always 0.
    return (f == nullptr || c.arg2 != 0) ? nullptr : f->dir;
}

}  // namespace

int32_t open_directory(const Command_context &c)
{
    size_t offset = 0;
    const auto path = payload_string(c.payload, &offset);
    if (!path)
        return -ENAMETOOLONG;
    const int fd = c.sandbox.open(*path, O_RDONLY | O_DIRECTORY, 0);
    if (fd < 0)
        return fd;
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        // The stream took no ownership, so fd is closed here; errno is saved first because close
        // may change it.
        const int32_t err = -errno;
        ::close(fd);
        return err;
    }
    return c.descriptors.add(Open_file{-1, nullptr, dir});
}

int32_t read_directory(const Command_context &c)
{
    DIR *dir = stream_of(c);
    if (dir == nullptr)
        return -EBADF;
    // Only whole records count: room for two and a half gives 2.
    const uint32_t fit = static_cast<uint32_t>(c.payload.size() / vkvfs::dirent_size);
    const uint32_t wanted = std::min(c.arg3, fit);
    uint32_t n = 0;
    while (n < wanted) {
        // readdir returns null both at the end and on an error; only a cleared errno tells them
        // apart.
        errno = 0;
        const dirent *e = readdir(dir);
        if (e == nullptr) {
            // After some entries, an error just ends the batch, so the stored ones are still
            // reported.
            if (errno != 0 && n == 0)
                return -errno;
            break;
        }
        store_entry(c.payload.data() + size_t{n} * vkvfs::dirent_size, *e);
        ++n;
    }
    return static_cast<int32_t>(n);
}

int32_t close_directory(const Command_context &c)
{
    // A file's or device's number is refused here instead of being closed.
    if (stream_of(c) == nullptr)
        return -EBADF;
    return c.descriptors.remove(static_cast<int32_t>(c.arg1));
}

}  // namespace nw
