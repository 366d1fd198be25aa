// Answers of a hostile normal world to the file-system client: whatever the
// agent leaves in the window (result words and payload), the client may not
// write past a caller's buffer, read past the window or leak.
//
// Input: byte 0 picks the call, bytes 1-3 its size argument (21 bits,
// little-endian), bytes 4-11 the two result words the normal world answers,
// the rest the start of the payload it answers (the remainder is 'Z').
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../test/vfs_test_support.h"
#include "vkvfs/vfs.h"

namespace {

constexpr size_t prefix = 12;

// A buffer of exactly n bytes, so a write past it is caught.
std::vector<uint8_t> buffer(size_t n)
{
    return std::vector<uint8_t>(n, 0xCC);
}

void ioctl_call(uint32_t request, uint32_t n)
{
    std::vector<uint8_t> data = buffer(n);
    vfs_ioctl_arg arg{n, data.data()};
    ZEVO_VFS_ioctl(3, static_cast<int>(request), &arg);
}

void call(uint8_t which, uint32_t n)
{
    switch (which % 18) {
    case 0:
        ZEVO_VFS_open("/f", static_cast<int>(n), 0600);
        break;
    case 1: {
        std::vector<uint8_t> b = buffer(n);
        ZEVO_VFS_read(3, b.data(), static_cast<int>(n));
        break;
    }
    case 2: {
        std::vector<uint8_t> b = buffer(n);
        ZEVO_VFS_write(3, b.data(), static_cast<int>(n));
        break;
    }
    case 3: {
        const uint32_t count = n % 8;
        std::vector<uint8_t> entries = buffer(count * vkvfs::dirent_size);
        ZEVO_VFS_readdir(5, count, entries.data());
        break;
    }
    case 4: {
        std::vector<uint8_t> b = buffer(256);
        ZEVO_VFS_pronode(reinterpret_cast<char *>(b.data()));
        break;
    }
    case 5:
        ZEVO_VFS_opendir("/d");
        break;
    case 6:
        ZEVO_VFS_lseek(3, static_cast<int>(n), static_cast<int>(n >> 16) % 3);
        break;
    case 7:
        ioctl_call(vkvfs::ioctl_get_counter, 0);
        break;
    case 8:
        ioctl_call(vkvfs::ioctl_length_only, n);
        break;
    case 9:
        ioctl_call(n >> 12, n & 0xFFF);
        break;
    case 10:
        ZEVO_VFS_size(3);
        break;
    case 11:
        ZEVO_VFS_tell(3);
        break;
    case 12:
        ZEVO_VFS_ftruncate(3, static_cast<int>(n));
        break;
    case 13:
        ZEVO_VFS_close(3);
        break;
    case 14:
        ZEVO_VFS_copy("/a", "/b");
        break;
    case 15:
        ZEVO_VFS_rename("/a", "/b");
        break;
    case 16:
        ZEVO_VFS_setprop("name", "value");
        break;
    default:
        ZEVO_VFS_closedir(5);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < prefix)
        return 0;
    const uint8_t which = data[0];
    const uint32_t n = (data[1] | data[2] << 8 | data[3] << 16) & 0x1FFFFF;  // up to four chunks
    const std::vector<uint8_t> answer(data + 4, data + size);
    auto &gate = vfs_test::device().gate();
    gate.replace_agent([&answer](std::span<uint8_t> window) {
        std::memcpy(&window[vkvfs::off_command], answer.data(), 8);
        uint8_t *payload = &window[vkvfs::payload_offset];
        const size_t room = window.size() - vkvfs::payload_offset;
        const size_t given = std::min(answer.size() - 8, room);
        std::memcpy(payload, answer.data() + 8, given);
        std::memset(payload + given, 'Z', room - given);
    });
    call(which, n);
    gate.replace_agent({});
    return 0;
}
