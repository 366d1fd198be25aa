#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "commands.h"
#include "open_flags.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace nw {
namespace {

// A regular file opened through the window, or nullptr (error in *err).
Open_file *file_of(const Command_context &c, int32_t *err)
{
    Open_file *f = c.descriptors.find(static_cast<int32_t>(c.arg1));
    if (f == nullptr || f->fd < 0) {
        *err = -EBADF;
        return nullptr;
    }
    return f;
}

// The data part of a device request, or an empty optional when its length
// does not fit the payload.
std::optional<std::span<uint8_t>> device_data(uint32_t request, std::span<uint8_t> payload)
{
    switch (request) {
    case vkvfs::ioctl_get_counter:
    case vkvfs::ioctl_get_max_write:
    case vkvfs::ioctl_length_only:
        return payload.first(vkvfs::ioctl_data_offset);
    case vkvfs::ioctl_record16:
        return payload.first(vkvfs::ioctl_record16_size);
    default: {
        const uint32_t len = vkbytes::load_le32(payload.data());
        if (len > payload.size() - vkvfs::ioctl_data_offset)
            return std::nullopt;
        return payload.subspan(vkvfs::ioctl_data_offset, len);
    }
    }
}

}  // namespace

int32_t open_file(const Command_context &c)
{
    size_t offset = 0;
    const auto path = payload_string(c.payload, &offset);
    if (!path)
        return -ENAMETOOLONG;
    auto device = c.devices.find(*path);
    if (device != c.devices.end())
        return c.descriptors.add(Open_file{-1, device->second, nullptr});
    const int flags = host_open_flags(c.arg1);
    if (flags < 0)
        return flags;
    const int fd = c.sandbox.open(*path, flags, permission_bits(c.arg2));
    if (fd < 0)
        return fd;
    return c.descriptors.add(Open_file{fd, nullptr, nullptr});
}

// Moves arg2 bytes between the payload and the command's file with io (read
// or write), retrying after interruptions and stopping at end of file. The
// count moved, or -errno when an error comes before anything moved.
template <typename Io>
int32_t move_payload(const Command_context &c, Io io)
{
    int32_t err = 0;
    const Open_file *f = file_of(c, &err);
    if (f == nullptr)
        return err;
    if (c.arg2 > c.payload.size())
        return -EINVAL;
    size_t done = 0;
    while (done < c.arg2) {
        const ssize_t n = io(f->fd, c.payload.data() + done, c.arg2 - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? static_cast<int32_t>(done) : -errno;
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int32_t>(done);
}

int32_t read_file(const Command_context &c)
{
    return move_payload(c, [](int fd, uint8_t *data, size_t len) { return ::read(fd, data, len); });
}

int32_t write_file(const Command_context &c)
{
    return move_payload(c, [](int fd, const uint8_t *data, size_t len) { return ::write(fd, data, len); });
}

int32_t control_device(const Command_context &c)
{
    const Open_file *f = c.descriptors.find(static_cast<int32_t>(c.arg1));
    if (f == nullptr)
        return -EBADF;
    if (f->device == nullptr)
        return -ENOTTY;
    if (c.payload.size() < vkvfs::ioctl_record16_size)
        return -EINVAL;
    const auto data = device_data(c.arg2, c.payload);
    if (!data)
        return -EINVAL;
    return f->device->control(c.arg2, *data);
}

int32_t close_file(const Command_context &c)
{
    const Open_file *f = c.descriptors.find(static_cast<int32_t>(c.arg1));
    if (f == nullptr || f->dir != nullptr)
        return -EBADF;
    return c.descriptors.remove(static_cast<int32_t>(c.arg1));
}

int32_t truncate_file(const Command_context &c)
{
    int32_t err = 0;
    const Open_file *f = file_of(c, &err);
    if (f == nullptr)
        return err;
    return ::ftruncate(f->fd, static_cast<int32_t>(c.arg2)) == 0 ? 0 : -errno;
}

int32_t seek_file(const Command_context &c)
{
    int32_t err = 0;
    const Open_file *f = file_of(c, &err);
    if (f == nullptr)
        return err;
    if (c.arg3 > SEEK_END)
        return -EINVAL;
    const off_t before = ::lseek(f->fd, 0, SEEK_CUR);
    const off_t at = ::lseek(f->fd, static_cast<int32_t>(c.arg2), static_cast<int>(c.arg3));
    if (at < 0)
        return -errno;
    // An offset the result word cannot carry is refused and undone.
    if (at > INT32_MAX) {
        ::lseek(f->fd, before, SEEK_SET);
        return -EOVERFLOW;
    }
    return static_cast<int32_t>(at);
}

}  // namespace nw
