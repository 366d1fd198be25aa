/*
 * Runs the commands on files and descriptors, and answers queries from the local descriptor
 * records. Each command takes a Session, writes its arguments as 32-bit words, rings the gate and
 * passes the result word through command_result, which turns a negative one into -1 and an error
 * number. Open creates the descriptor's record and close removes it; the error and flags queries
 * read it without asking the normal world.
 */
#include "vfs_internal.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace {

using vkvfs::command_result;
using vkvfs::Session;

enum Whence : uint32_t { seek_set = 0, seek_cur = 1, seek_end = 2 };

// A command on a descriptor without payload.
int fd_command(uint32_t command, int fd, uint32_t arg2 = 0, uint32_t arg3 = 0)
{
    Session session;
    if (!session.ready())
        return -1;
    // Signed arguments travel as their two's complement bits, so an offset of -1 is sent as
    // 0xFFFFFFFF.
    const auto result = session.run(command, vkvfs::length_plain, static_cast<uint32_t>(fd), arg2, arg3);
    return result ? command_result(*result, fd) : -1;
}

// Works in the caller's Session rather than taking its own, so that several seeks can run under
// one hold of the window.
int seek_in(Session &session, int fd, int offset, uint32_t whence)
{
    const auto result = session.run(vkvfs::cmd_lseek, vkvfs::length_plain, static_cast<uint32_t>(fd),
                                    static_cast<uint32_t>(offset), whence);
    return result ? command_result(*result, fd) : -1;
}

}  // namespace

extern "C" int ZEVO_VFS_open(const char *path, int flags, int mode)
{
    VFS_TRACE_START("open");
    int r = -1;
    Session session;
    if (session.ready()) {
        const int used = vkvfs::put_strings(session, {path});
        const auto result =
            used < 0 ? std::nullopt
                     : session.run(vkvfs::cmd_open, vkvfs::length_plain + static_cast<uint32_t>(used),
                                   static_cast<uint32_t>(flags), static_cast<uint32_t>(mode));
        if (result) {
            // Cleared before the result is examined: a successful open leaves 0, and a failed one
            // leaves its own error number.
            vkvfs::clear_errno();
            r = command_result(*result);
            if (r >= 0)
                vkvfs::add_descriptor(r, flags, mode);
        }
    }
    VFS_TRACE_END("open", r);
    return r;
}

extern "C" int ZEVO_VFS_close(int fd)
{
    VFS_TRACE_START("close");
    int r = -1;
    Session session;
    if (session.ready()) {
        const auto result = session.run(vkvfs::cmd_close, vkvfs::length_plain, static_cast<uint32_t>(fd));
        // With no answer from the normal world the record stays, and its flags and last error can
        // still be queried.
        if (result) {
            // The record goes whenever the normal world answered.
            vkvfs::drop_descriptor(fd);
            // No descriptor is passed, since its record has just been dropped.
            r = command_result(*result);
        }
    }
    VFS_TRACE_END("close", r);
    return r;
}

extern "C" int ZEVO_VFS_ftruncate(int fd, int length)
{
    VFS_TRACE_START("ftruncate");
    const int r = fd_command(vkvfs::cmd_ftruncate, fd, static_cast<uint32_t>(length));
    VFS_TRACE_END("ftruncate", r);
    return r;
}

extern "C" int ZEVO_VFS_lseek(int fd, int offset, int whence)
{
    VFS_TRACE_START("lseek");
    const int r =
        fd_command(vkvfs::cmd_lseek, fd, static_cast<uint32_t>(offset), static_cast<uint32_t>(whence));
    VFS_TRACE_END("lseek", r);
    return r;
}

// Moving by 0 from the current position changes nothing and returns the offset.
extern "C" int ZEVO_VFS_tell(int fd)
{
    return ZEVO_VFS_lseek(fd, 0, seek_cur);
}

extern "C" int ZEVO_VFS_size(int fd)
{
    VFS_TRACE_START("size");
    int r = -1;
    Session session;
    if (session.ready()) {
        // All three seeks share one Session, so no other command of this client can move the
        // offset between them. At offset 100 of a 4096-byte file they return 100, 4096 and 100
        // again, and the size is 4096.
        const int offset = seek_in(session, fd, 0, seek_cur);
        const int size = offset < 0 ? -1 : seek_in(session, fd, 0, seek_end);
        // A size is only reported with the offset restored.
        if (size >= 0 && seek_in(session, fd, offset, seek_set) == offset)
            r = size;
    }
    VFS_TRACE_END("size", r);
    return r;
}

extern "C" int ZEVO_VFS_ferror(int fd)
{
    VFS_TRACE_START("ferror");
    int r = -1;
    // Needs no window but still takes the command mutex and the semaphore, so it waits for a
    // running command to finish. -1 means that these could not be taken.
    Session session(false);
    if (session.ready())
        r = vkvfs::descriptor_error(fd);
    VFS_TRACE_END("ferror", r);
    return r;
}

extern "C" int ZEVO_VFS_errno(void)
{
    VFS_TRACE_START("errno");
    int r = -1;
    Session session(false);
    if (session.ready())
        r = vkvfs::last_errno();
    VFS_TRACE_END("errno", r);
    return r;
}

extern "C" int ZEVO_VFS_get_flags(int fd)
{
    VFS_TRACE_START("get_fd_flags");
    // Takes no Session, only the records' own mutex, so it does not wait for a running command.
    // The flags are those given to open.
    const int r = vkvfs::descriptor_flags(fd);
    VFS_TRACE_END("get_fd_flags", r);
    return r;
}
