#include <cerrno>
#include <cstring>

#include "vfs_internal.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace {

using namespace vkvfs;

// The data a request sends after the payload's length word.
uint32_t data_sent(int request, const vfs_ioctl_arg &arg)
{
    switch (request) {
    case ioctl_get_counter:
    case ioctl_get_max_write:
    case ioctl_length_only:
    case ioctl_record16:
        return 0;
    default:
        return arg.len;
    }
}

// The payload's length word as sent: the caller's length only where the
// request has one.
uint32_t length_word_sent(int request, const vfs_ioctl_arg &arg)
{
    return request == ioctl_length_only ? arg.len : data_sent(request, arg);
}

// Copies the answer back into the caller's record or data.
void copy_answer(int request, vfs_ioctl_arg *arg, const uint8_t *payload)
{
    switch (request) {
    case ioctl_get_counter:
    case ioctl_get_max_write:
    case ioctl_length_only:
        arg->len = vkbytes::load_le32(payload);
        break;
    case ioctl_record16:
        std::memcpy(static_cast<void *>(arg), payload, ioctl_record16_size);
        break;
    default:
        if (arg->len != 0)
            std::memcpy(arg->data, payload + ioctl_data_offset, arg->len);
        break;
    }
}

}  // namespace

extern "C" int ZEVO_VFS_ioctl(int fd, int request, vfs_ioctl_arg *arg)
{
    VFS_TRACE_START("ioctl");
    int r = -1;
    const uint32_t sent = arg ? data_sent(request, *arg) : 0;
    if (arg == nullptr || (sent != 0 && arg->data == nullptr)) {
        set_errno(EFAULT);
    } else if (sent > ioctl_data_max) {
        set_errno(EINVAL);
    } else {
        Session session;
        if (session.ready()) {
            uint8_t *payload = session.payload();
            vkbytes::store_le32(payload, length_word_sent(request, *arg));
            if (sent != 0)
                std::memcpy(payload + ioctl_data_offset, arg->data, sent);
            const auto result = session.run(cmd_ioctl, length_plain + ioctl_data_offset + sent,
                                            static_cast<uint32_t>(fd), static_cast<uint32_t>(request));
            r = result ? command_result(*result, fd) : -1;
            if (r >= 0)
                copy_answer(request, arg, payload);
        }
    }
    VFS_TRACE_END("ioctl", r);
    return r;
}
