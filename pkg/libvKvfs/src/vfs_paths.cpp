/*
 * Offers the calls that work on names rather than on open descriptors. Most hand their strings to
 * path_command, which takes the locks, packs the strings into the window and turns the answer into
 * a result or -1 with the error number set. The node query sends no strings and gets text back, so
 * it drives a Session itself and copies the text before the Session ends.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vfs_internal.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace {

// Longest text pronode copies; the callers' buffers hold 256 bytes.
constexpr uint32_t pronode_text_max = 255;

}  // namespace

extern "C" int ZEVO_VFS_unlink(const char *path)
{
    VFS_TRACE_START("unlink");
    const int r = vkvfs::path_command(vkvfs::cmd_unlink, {path});
    VFS_TRACE_END("unlink", r);
    return r;
}

extern "C" int ZEVO_VFS_rename(const char *from, const char *to)
{
    VFS_TRACE_START("rename");
    const int r = vkvfs::path_command(vkvfs::cmd_rename, {from, to});
    VFS_TRACE_END("rename", r);
    return r;
}

extern "C" int ZEVO_VFS_copy(const char *from, const char *to)
{
    VFS_TRACE_START("copy");
    const int r = vkvfs::path_command(vkvfs::cmd_copy, {from, to});
    VFS_TRACE_END("copy", r);
    return r;
}

extern "C" int ZEVO_VFS_mkdir(const char *path, int mode)
{
    VFS_TRACE_START("mkdir");
    // The mode travels in the first argument word, beside the path in the payload.
    const int r = vkvfs::path_command(vkvfs::cmd_mkdir, {path}, static_cast<uint32_t>(mode));
    VFS_TRACE_END("mkdir", r);
    return r;
}

extern "C" int ZEVO_VFS_rmdir(const char *path)
{
    VFS_TRACE_START("rmdir");
    const int r = vkvfs::path_command(vkvfs::cmd_rmdir, {path});
    VFS_TRACE_END("rmdir", r);
    return r;
}

extern "C" int ZEVO_VFS_setprop(const char *name, const char *value)
{
    VFS_TRACE_START("setprop");
    return vkvfs::path_command(vkvfs::cmd_setprop, {name, value});
}

extern "C" int ZEVO_VFS_pronode(char *buf)
{
    VFS_TRACE_START("pronode");
    if (buf == nullptr) {
        vkvfs::set_errno(EFAULT);
        VFS_TRACE_END("pronode", -1);
        return -1;
    }
    int r = -1;
    vkvfs::Session session;
    if (session.ready()) {
        const auto result = session.run(vkvfs::cmd_pronode, vkvfs::length_plain, 0, 0);
        r = result ? vkvfs::command_result(*result) : -1;
        if (r >= 0) {
            // The count comes from the normal world, so it is capped before it sizes the copy: an
            // answer of 300 copies 255 bytes and puts the terminator in buf[255], the last byte of
            // a 256-byte buffer.
            const uint32_t n = std::min(static_cast<uint32_t>(r), pronode_text_max);
            std::memcpy(buf, session.payload(), n);
            buf[n] = '\0';
        }
    }
    VFS_TRACE_END("pronode", r);
    return r;
}
