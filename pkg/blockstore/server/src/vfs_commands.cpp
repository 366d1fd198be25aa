/*
 * Answers a client's request on a directory partition by running it against the normal world's
 * file system. do_vfs_work copies the header words out of the shared buffer, finds the command by
 * its letter, sees to the partition's directory if the command uses a path, and writes the outcome
 * back into the buffer. Names pass through vfs_path before use. Files and directories are known to
 * the client by numbers from the node's handle table, which the helpers turn back into the real
 * ones.
 */
#include "vfs_commands.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "blockstore/pipe_protocol.h"
#include "partition_node.h"
#include "vfs_path.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace blockstore {
namespace {

namespace rec = dir_record;
namespace of = vkvfs::open_flag;

// Open flags a client may ask for; links are never followed at the last
// component. Files and directories are the normal-world agent's own.
constexpr uint32_t open_flags_allowed = of::access_mask | of::creat | of::excl | of::trunc | of::append;
constexpr int file_mode = 0600;
constexpr int dir_mode = 0700;

// The record's header, copied out of the shared buffer once.
struct Dir_request {
    uint32_t command;
    uint32_t arg0, arg1, arg2;
    // arg0 is the low half: arg0 0x10 with arg1 0x1 gives the handle 0x100000010.
    uint64_t handle() const { return uint64_t{arg0} | uint64_t{arg1} << 32; }
};

// What a command answers: the result word and, on failure, the error number.
struct Outcome {
    int32_t result;
    int32_t error;
};

Outcome refused(int error)
{
    return {-1, error};
}

// The file-system client's answer; failed tells a failure by the command's rule.
Outcome answered(int32_t result, bool failed)
{
    // The error number is fetched only for a failure, and at once, before a further file-system
    // call could replace it.
    return {result, failed ? ZEVO_VFS_errno() : 0};
}
Outcome below_zero(int32_t result)
{
    return answered(result, result < 0);
}
// For calls that answer 0 on success, such as close and rename. A positive answer counts as a
// failure too and goes back unchanged as the result word.
Outcome not_zero(int32_t result)
{
    return answered(result, result != 0);
}

struct Context {
    partition_node &node;
    uint8_t *buffer;  // shared with the client
    const Dir_request &r;
    uint8_t *data() const { return buffer + rec::off_data; }
};

// The path of the name of len bytes at offset at of the data area, copied out.
Vfs_path name_path(const Context &c, uint32_t at, uint32_t len, bool allow_root = false)
{
    // Comparing len with the room left avoids the sum of at and len, which could wrap in 32 bits;
    // the test before it keeps that subtraction from wrapping. At the very end of the area only
    // len 0 passes.
    if (len > rec::name_max || at > rec::data_size || len > rec::data_size - at)
        return {{}, ENAMETOOLONG};
    std::string name(len, '\0');
    // The client shares the buffer and could change it at any moment, so the name is checked and
    // used from this private copy.
    std::memcpy(name.data(), c.data() + at, len);
    return vfs_path(c.node.entry->name_view(), name, allow_root);
}

// The client's descriptor, or the refusal.
template <class Fn>
Outcome on_file(const Context &c, Fn fn)
{
    // The table belongs to the node, so a number that this partition did not hand out ends with
    // EBADF before the file system is called.
    const auto fd = c.node.handles.file(static_cast<int32_t>(c.r.arg0));
    return fd ? fn(*fd) : refused(EBADF);
}

template <class Fn>
Outcome on_path(const Context &c, uint32_t len, Fn fn, bool allow_root = false)
{
    const Vfs_path p = name_path(c, 0, len, allow_root);
    return p.ok() ? fn(p.path.c_str()) : refused(p.error);
}

Outcome cmd_open(const Context &c)
{
    // Flags outside the allowed set are dropped without an error; the open goes on with the rest.
    const int flags = static_cast<int>((c.r.arg0 & open_flags_allowed) | of::nofollow);
    return on_path(c, c.r.arg2, [&](const char *path) {
        const int fd = ZEVO_VFS_open(path, flags, file_mode);
        if (fd < 0)
            return below_zero(fd);
        // Without a number in the table the client could never close the file, so the real
        // descriptor is closed again here.
        const auto mine = c.node.handles.add_file(fd);
        if (!mine) {
            ZEVO_VFS_close(fd);
            return refused(EMFILE);
        }
        return Outcome{*mine, 0};
    });
}

// Lengths of data transfers are bounded by the data area.
bool transfer_fits(uint32_t len)
{
    return len <= rec::data_size;
}

Outcome cmd_read(const Context &c)
{
    if (!transfer_fits(c.r.arg1))
        return refused(EINVAL);
    return on_file(c, [&](int fd) {
        const int n = ZEVO_VFS_read(fd, c.data(), static_cast<int>(c.r.arg1));
        // The count comes from the normal world. One above the requested length is turned into
        // EIO, because a client could otherwise take bytes past its data for file content.
        return n > static_cast<int>(c.r.arg1) ? refused(EIO) : below_zero(n);
    });
}

Outcome cmd_write(const Context &c)
{
    if (!transfer_fits(c.r.arg1))
        return refused(EINVAL);
    return on_file(
        c, [&](int fd) { return below_zero(ZEVO_VFS_write(fd, c.data(), static_cast<int>(c.r.arg1))); });
}

Outcome cmd_close(const Context &c)
{
    return on_file(c, [&](int fd) {
        // The client's number is gone whatever the normal world answers.
        c.node.handles.remove_file(static_cast<int32_t>(c.r.arg0));
        // fd is a copy of the table's value, so it can still be used after the entry is removed.
        return not_zero(ZEVO_VFS_close(fd));
    });
}

Outcome cmd_ftruncate(const Context &c)
{
    return on_file(c, [&](int fd) { return not_zero(ZEVO_VFS_ftruncate(fd, static_cast<int>(c.r.arg1))); });
}

Outcome cmd_lseek(const Context &c)
{
    return on_file(c, [&](int fd) {
        return below_zero(ZEVO_VFS_lseek(fd, static_cast<int>(c.r.arg1), static_cast<int>(c.r.arg2)));
    });
}

Outcome cmd_tell(const Context &c)
{
    return on_file(c, [](int fd) { return below_zero(ZEVO_VFS_tell(fd)); });
}

Outcome cmd_size(const Context &c)
{
    return on_file(c, [](int fd) { return below_zero(ZEVO_VFS_size(fd)); });
}

Outcome cmd_get_flags(const Context &c)
{
    return on_file(c, [](int fd) { return below_zero(ZEVO_VFS_get_flags(fd)); });
}

Outcome cmd_unlink(const Context &c)
{
    return on_path(c, c.r.arg0, [](const char *path) { return not_zero(ZEVO_VFS_unlink(path)); });
}

// The two names lie back to back in the data area with no separator: with arg0 4 and arg1 6 the
// first is bytes 0 to 3 and the second bytes 4 to 9.
template <class Call>
Outcome two_paths(const Context &c, Call call)
{
    const Vfs_path from = name_path(c, 0, c.r.arg0);
    if (!from.ok())
        return refused(from.error);
    const Vfs_path to = name_path(c, c.r.arg0, c.r.arg1);
    if (!to.ok())
        return refused(to.error);
    return not_zero(call(from.path.c_str(), to.path.c_str()));
}

Outcome cmd_rename(const Context &c)
{
    return two_paths(c, ZEVO_VFS_rename);
}

Outcome cmd_copy(const Context &c)
{
    return two_paths(c, ZEVO_VFS_copy);
}

Outcome cmd_mkdir(const Context &c)
{
    return on_path(c, c.r.arg1, [](const char *path) { return below_zero(ZEVO_VFS_mkdir(path, dir_mode)); });
}

Outcome cmd_rmdir(const Context &c)
{
    return on_path(c, c.r.arg0, [](const char *path) { return below_zero(ZEVO_VFS_rmdir(path)); });
}

// 'O' writes the client's handle (0 on failure) at offset 24 and leaves the
// result word as it is.
Outcome cmd_opendir(const Context &c)
{
    uint64_t handle = 0;
    Outcome o = on_path(
        c, c.r.arg0,
        [&](const char *path) {
            const uint64_t real = ZEVO_VFS_opendir(path);
            // 0 is the failure value of a directory handle. The result word cannot show it, so the
            // failure is passed on explicitly to get the error number.
            if (real == 0)
                return answered(0, true);
            const auto mine = c.node.handles.add_dir(real);
            if (!mine) {
                ZEVO_VFS_closedir(real);
                return refused(EMFILE);
            }
            handle = *mine;
            return Outcome{0, 0};
        },
        true);
    // This reuses the request's arg2 field for the answer, which is possible because the command
    // works from the copied header. Refusals come through here as well, with handle still 0.
    vkbytes::store_le64(c.buffer + rec::off_arg2, handle);
    return o;
}

template <class Fn>
Outcome on_dir(const Context &c, Fn fn)
{
    const auto handle = c.node.handles.dir(c.r.handle());
    return handle ? fn(*handle) : refused(EBADF);
}

Outcome cmd_readdir(const Context &c)
{
    // The length is in arg2 here, as arg0 and arg1 hold the two halves of the handle.
    if (c.r.arg2 > rec::dirents_max)
        return refused(EINVAL);
    return on_dir(c, [&](uint64_t handle) {
        const int n = ZEVO_VFS_readdir(handle, c.r.arg2, c.data());
        return n > static_cast<int>(c.r.arg2) ? refused(EIO) : below_zero(n);
    });
}

Outcome cmd_closedir(const Context &c)
{
    return on_dir(c, [&](uint64_t handle) {
        // The number is removed before the real close, as in cmd_close, so a failed close leaves
        // the client nothing to use again.
        c.node.handles.remove_dir(c.r.handle());
        return not_zero(ZEVO_VFS_closedir(handle));
    });
}

Outcome cmd_pronode(const Context &c)
{
    // The full name_max bytes are copied to the shared area, so the array starts zeroed: zeros
    // follow the text there, not old stack contents.
    char text[rec::name_max] = {};
    const int n = ZEVO_VFS_pronode(text);
    if (n >= 0)
        std::memcpy(c.data(), text, sizeof text);
    return below_zero(n);
}

struct Command {
    uint32_t letter;
    Outcome (*run)(const Context &);
    bool has_path;  // needs the partition's directory
    bool writes_result;
};

// has_path has to be true for a command that builds a path, since the partition's directory is
// made just before it runs. opendir alone leaves the result word unwritten, as its answer is the
// handle.
constexpr Command commands[] = {
    {dir_cmd::open, cmd_open, true, true},
    {dir_cmd::read, cmd_read, false, true},
    {dir_cmd::write, cmd_write, false, true},
    {dir_cmd::close, cmd_close, false, true},
    {dir_cmd::ftruncate, cmd_ftruncate, false, true},
    {dir_cmd::unlink, cmd_unlink, true, true},
    {dir_cmd::lseek, cmd_lseek, false, true},
    {dir_cmd::rename, cmd_rename, true, true},
    {dir_cmd::copy, cmd_copy, true, true},
    {dir_cmd::tell, cmd_tell, false, true},
    {dir_cmd::size, cmd_size, false, true},
    {dir_cmd::get_flags, cmd_get_flags, false, true},
    {dir_cmd::mkdir, cmd_mkdir, true, true},
    {dir_cmd::rmdir, cmd_rmdir, true, true},
    {dir_cmd::opendir, cmd_opendir, true, false},
    {dir_cmd::readdir, cmd_readdir, false, true},
    {dir_cmd::closedir, cmd_closedir, false, true},
    {dir_cmd::pronode, cmd_pronode, false, true},
};

void write_outcome(uint8_t *buffer, const Outcome &o, bool writes_result)
{
    if (writes_result)
        vkbytes::store_le32(buffer + rec::off_result, static_cast<uint32_t>(o.result));
    // After a success the error word keeps whatever the buffer held, so it means something only
    // for a failure. The second test also covers a negative result whose error number is 0.
    if (o.error != 0 || o.result < 0)
        vkbytes::store_le32(buffer + rec::off_errno, static_cast<uint32_t>(o.error));
}

}  // namespace

// Tries an open first, so the usual case of an existing directory costs an open and a close.
// Whatever the reason for a failed open, mkdir is tried and its answer decides.
int vfs_create_ta_root_dir(const char *partition)
{
    const std::string dir = partition_dir(partition);
    const int fd = ZEVO_VFS_open(dir.c_str(), 0, 0);
    if (fd >= 0) {
        ZEVO_VFS_close(fd);
        return 0;
    }
    const int r = ZEVO_VFS_mkdir(dir.c_str(), dir_mode);
    if (r != 0)
        log_err("create vfs %s directory failed,errno %#x.", partition,
                static_cast<unsigned>(ZEVO_VFS_errno()));
    return r;
}

// Returns 0 for each known letter, even when the command failed: the failure is then in the
// record. For an unknown letter it returns -2 and leaves the buffer unwritten, so the caller has
// to report that case itself.
int do_vfs_work(partition_node &node)
{
    uint8_t *buffer = node.buffer;
    const Dir_request r{
        vkbytes::load_le32(buffer + rec::off_command), vkbytes::load_le32(buffer + rec::off_arg0),
        vkbytes::load_le32(buffer + rec::off_arg1), vkbytes::load_le32(buffer + rec::off_arg2)};
    for (const Command &cmd : commands) {
        if (cmd.letter != r.command)
            continue;
        // A directory that cannot be made fails the command with the mkdir's error.
        if (cmd.has_path && vfs_create_ta_root_dir(node.entry->name) != 0) {
            write_outcome(buffer, refused(ZEVO_VFS_errno()), true);
            return 0;
        }
        write_outcome(buffer, cmd.run(Context{node, buffer, r}), cmd.writes_result);
        return 0;
    }
    log_err("cmd %#x not supported.", r.command);
    return -2;
}

}  // namespace blockstore
