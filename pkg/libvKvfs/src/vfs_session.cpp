/*
 * Runs one command at a time through the shared window. A Session takes the process mutex and then
 * the semaphore shared with other tasks, and maps the window if that is still to be done. Callers
 * must check ready() before they touch the payload, then fill it, call run and read the answer
 * before the Session is destroyed.
 */
#include <cerrno>
#include <climits>
#include <cstring>

#include "vfs_internal.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace vkvfs {

std::mutex &command_mutex()
{
    static std::mutex m;
    return m;
}

Session::Session(bool need_window) : process_lock_(command_mutex())
{
    locked_ = require_vfs_lock();
    if (!locked_) {
        set_errno(EBUSY);
        return;
    }
    // The mapping outlives the Session, so later ones skip this step. On failure locked_ stays
    // true and the destructor still gives the semaphore back.
    if (need_window && window_base() == nullptr && !map_vfs_share_memory()) {
        set_errno(ENXIO);
        return;
    }
    ready_ = true;
}

Session::~Session()
{
    // The semaphore goes back before process_lock_ is destroyed, the reverse of the order in which
    // they were taken.
    if (locked_)
        release_vfs_lock();
}

uint8_t *Session::payload() const
{
    return window_base() + payload_offset;
}

std::optional<int32_t> Session::run(uint32_t command, uint32_t length, uint32_t arg1, uint32_t arg2,
                                    uint32_t arg3)
{
    uint8_t *w = window_base();
    vkbytes::store_le32(w + off_command, command);
    vkbytes::store_le32(w + off_length, length);
    vkbytes::store_le32(w + off_arg1, arg1);
    vkbytes::store_le32(w + off_arg2, arg2);
    vkbytes::store_le32(w + off_arg3, arg3);
    if (call_vfs_server() != 0) {
        set_errno(EIO);
        return std::nullopt;
    }
    // The answer replaces the command in the same word.
    return static_cast<int32_t>(vkbytes::load_le32(w + off_command));
}

uint32_t Session::word(uint32_t offset) const
{
    return vkbytes::load_le32(window_base() + offset);
}

int command_result(int32_t result, int fd)
{
    if (result >= 0)
        return result;
    // INT32_MIN has no positive counterpart.
    const int error = result == INT32_MIN ? EIO : -result;
    set_errno(error);
    // Commands without a descriptor pass a negative fd, and their error goes to the error number
    // alone.
    if (fd >= 0)
        set_descriptor_error(fd, error);
    return -1;
}

int put_strings(Session &session, std::initializer_list<const char *> strings)
{
    uint32_t used = 0;
    for (const char *s : strings) {
        if (s == nullptr) {
            set_errno(EFAULT);
            return -1;
        }
        const size_t n = strlen(s) + 1;
        // Subtracting keeps the test from wrapping, as used never exceeds payload_max. The
        // terminators count too: "a" and "bc" take 2 + 3 = 5 bytes.
        if (n > payload_max - used) {
            set_errno(ENAMETOOLONG);
            return -1;
        }
        std::memcpy(session.payload() + used, s, n);
        used += static_cast<uint32_t>(n);
    }
    return static_cast<int>(used);
}

int path_command(uint32_t command, std::initializer_list<const char *> strings, uint32_t arg1, uint32_t arg2)
{
    Session session;
    if (!session.ready())
        return -1;
    const int used = put_strings(session, strings);
    if (used < 0)
        return -1;
    const auto result = session.run(command, length_plain + static_cast<uint32_t>(used), arg1, arg2);
    return result ? command_result(*result) : -1;
}

}  // namespace vkvfs
