/*
 * Reads and writes any length through a window that holds only payload_max bytes at once. Both
 * exported calls share one loop, which copies data into the window before a write command or out
 * of it after a read command. One Session spans the whole loop, so no other command gets between
 * two chunks.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vfs_internal.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace {

using vkvfs::Session;

enum class Direction { read, write };

// Moves len bytes between buf and the descriptor in window-sized chunks. The
// total, or -1 when a chunk failed or the normal world claimed more than the
// chunk.
int transfer(Direction direction, int fd, uint8_t *buf, int len)
{
    // A zero or negative length is answered before any lock is taken.
    if (len <= 0)
        return 0;
    Session session;
    if (!session.ready())
        return -1;
    const uint32_t command = direction == Direction::read ? vkvfs::cmd_read : vkvfs::cmd_write;
    const uint32_t total = static_cast<uint32_t>(len);
    uint32_t done = 0;
    while (done < total) {
        const uint32_t chunk = std::min(total - done, vkvfs::payload_max);
        uint32_t length = vkvfs::length_plain;
        if (direction == Direction::write) {
            std::memcpy(session.payload(), buf + done, chunk);
            // Only a write carries payload; a read names its size in the second argument alone.
            length += chunk;
        }
        const auto result = session.run(command, length, static_cast<uint32_t>(fd), chunk);
        if (!result)
            return -1;
        const int32_t count = *result;
        // A failure in a later chunk gives -1 too, and the bytes moved by earlier chunks are not
        // reported.
        if (count < 0)
            return vkvfs::command_result(count, fd);
        // This must come before the copy below, where count sets how many bytes are written to the
        // caller's buffer.
        if (static_cast<uint32_t>(count) > chunk) {
            vkvfs::set_errno(EIO);
            return -1;
        }
        if (direction == Direction::read)
            std::memcpy(buf + done, session.payload(), static_cast<uint32_t>(count));
        done += static_cast<uint32_t>(count);
        // A short count means there is no more for now: asking for 5000 bytes with 1000 left
        // returns 1000 after one command.
        if (static_cast<uint32_t>(count) < chunk)
            break;
    }
    return static_cast<int>(done);
}

}  // namespace

extern "C" int ZEVO_VFS_read(int fd, void *buf, int len)
{
    VFS_TRACE_START("read");
    const int r = transfer(Direction::read, fd, static_cast<uint8_t *>(buf), len);
    if (r < 0)
        vk_pf_log_err(" __ZEVO_read function error.\n\n");
    VFS_TRACE_END("read", r);
    return r;
}

extern "C" int ZEVO_VFS_write(int fd, const void *buf, int len)
{
    VFS_TRACE_START("write");
    // The buffer is only read in the write direction.
    const int r = transfer(Direction::write, fd, static_cast<uint8_t *>(const_cast<void *>(buf)), len);
    if (r < 0)
        vk_pf_log_err(" __ZEVO_write function error.\n\n");
    VFS_TRACE_END("write", r);
    return r;
}
