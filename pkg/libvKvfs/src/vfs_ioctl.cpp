/*
 * Carries device-control requests to the normal world through the shared window. The exported
 * entry picks one of two paths by request number: one fills a fixed identity record, the other
 * serves a caller-supplied length and data pointer. Both open a Session, write the payload, run
 * the command and copy the answer out while the Session still holds the window. The caller's
 * memory is changed only when the command's result is not negative.
 */
#include <cerrno>
#include <cstring>

#include "vfs_internal.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace {

using namespace vkvfs;

// The entry point casts the caller's untyped pointer to vfs_identity, so the struct must stay
// exactly as large as the record of that request.
static_assert(sizeof(vfs_identity) == ioctl_record16_size);

// The data a request sends after the payload's length word.
uint32_t data_sent(int request, const vfs_ioctl_arg &arg)
{
    switch (request) {
    case ioctl_get_counter:
    case ioctl_get_max_write:
    case ioctl_length_only:
        return 0;
    default:
        return arg.len;
    }
}

// The payload's length word as sent: the caller's length only where the
// request has one.
uint32_t length_word_sent(int request, const vfs_ioctl_arg &arg)
{
    // With len 8, a length-only request sends the word 8 and no data, a counter request sends the
    // word 0, and a default request sends 8 followed by 8 bytes.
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
    default:
        // With a length of 0 the data pointer may be null, which memcpy does not accept even for
        // zero bytes.
        if (arg->len != 0)
            std::memcpy(arg->data, payload + ioctl_data_offset, arg->len);
        break;
    }
}

// Request 80: an empty payload out, the identity back.
int identity_request(int fd, vfs_identity *out)
{
    Session session;
    if (!session.ready())
        return -1;
    uint8_t *payload = session.payload();
    vkbytes::store_le32(payload, 0);
    const auto result =
        session.run(cmd_ioctl, length_plain + ioctl_data_offset, static_cast<uint32_t>(fd), ioctl_record16);
    const int r = result ? command_result(*result, fd) : -1;
    if (r >= 0)
        std::memcpy(out->bytes, payload, sizeof out->bytes);
    return r;
}

int data_request(int fd, int request, vfs_ioctl_arg *arg)
{
    const uint32_t sent = data_sent(request, *arg);
    // The pointer matters only when data travels, so a counter request works with a null one.
    if (sent != 0 && arg->data == nullptr) {
        set_errno(EFAULT);
        return -1;
    }
    // This bound also covers copy_answer, which writes back the same length. Checking before the
    // Session opens means a refused request takes no lock and rings no doorbell.
    if (sent > ioctl_data_max) {
        set_errno(EINVAL);
        return -1;
    }
    Session session;
    if (!session.ready())
        return -1;
    uint8_t *payload = session.payload();
    vkbytes::store_le32(payload, length_word_sent(request, *arg));
    if (sent != 0)
        std::memcpy(payload + ioctl_data_offset, arg->data, sent);
    const auto result = session.run(cmd_ioctl, length_plain + ioctl_data_offset + sent,
                                    static_cast<uint32_t>(fd), static_cast<uint32_t>(request));
    const int r = result ? command_result(*result, fd) : -1;
    if (r >= 0)
        copy_answer(request, arg, payload);
    return r;
}

}  // namespace

extern "C" int ZEVO_VFS_ioctl(int fd, int request, void *arg)
{
    VFS_TRACE_START("ioctl");
    int r = -1;
    if (arg == nullptr)
        set_errno(EFAULT);
    else if (static_cast<uint32_t>(request) == ioctl_record16)
        r = identity_request(fd, static_cast<vfs_identity *>(arg));
    else
        r = data_request(fd, request, static_cast<vfs_ioctl_arg *>(arg));
    VFS_TRACE_END("ioctl", r);
    return r;
}
