// Layout of the file-service window that secure tasks share with the
// normal-world agent: one command at a time, little-endian 32-bit words.
#pragma once

#include <cstdint>

namespace vkvfs {

// Word offsets of the command header.
inline constexpr uint32_t off_command = 0;  // command; afterwards the result (< 0: negated error number)
inline constexpr uint32_t off_length = 4;
inline constexpr uint32_t off_arg1 = 8;
inline constexpr uint32_t off_arg2 = 12;
inline constexpr uint32_t off_arg3 = 16;

// Request and reply data.
inline constexpr uint32_t payload_offset = 4096;
inline constexpr uint32_t payload_max = 512000;
inline constexpr uint32_t window_min = payload_offset + payload_max;

// Length word of commands without payload, and of the directory commands.
inline constexpr uint32_t length_plain = payload_offset;
inline constexpr uint32_t length_dir = 24;

enum Command : uint32_t {
    cmd_open = 17,
    cmd_read = 18,
    cmd_write = 19,
    cmd_ioctl = 20,
    cmd_close = 21,
    cmd_ftruncate = 22,
    cmd_unlink = 23,
    cmd_lseek = 24,
    cmd_rename = 25,
    cmd_copy = 26,
    cmd_mkdir = 33,
    cmd_rmdir = 34,
    cmd_opendir = 35,
    cmd_readdir = 36,
    cmd_closedir = 37,
    cmd_pronode = 48,
    cmd_setprop = 49,
};

// Device-control payload: u32 data length, then the data.
inline constexpr uint32_t ioctl_data_offset = 4;
inline constexpr uint32_t ioctl_data_max = payload_max - ioctl_data_offset;
// Requests whose payload is only the length word, and the 16-byte record one.
inline constexpr uint32_t ioctl_get_counter = 7;
inline constexpr uint32_t ioctl_get_max_write = 8;
inline constexpr uint32_t ioctl_length_only = 117;
inline constexpr uint32_t ioctl_record16 = 80;
inline constexpr uint32_t ioctl_record16_size = 16;

// A directory entry: u64 inode, i64 offset, u16 record length, u8 type, then
// the name with its zero (at most 255 characters), in a 280-byte slot.
inline constexpr uint32_t dirent_size = 280;
inline constexpr uint32_t dirent_off_ino = 0;
inline constexpr uint32_t dirent_off_off = 8;
inline constexpr uint32_t dirent_off_reclen = 16;
inline constexpr uint32_t dirent_off_type = 18;
inline constexpr uint32_t dirent_off_name = 19;
inline constexpr uint32_t dirent_name_max = 256;
static_assert(dirent_off_name + dirent_name_max <= dirent_size, "a name and its zero fit the slot");

// Open flags as the normal world numbers them.
namespace open_flag {
inline constexpr uint32_t access_mask = 03;
inline constexpr uint32_t creat = 0100;
inline constexpr uint32_t excl = 0200;
inline constexpr uint32_t noctty = 0400;
inline constexpr uint32_t trunc = 01000;
inline constexpr uint32_t append = 02000;
inline constexpr uint32_t nonblock = 04000;
inline constexpr uint32_t dsync = 010000;
inline constexpr uint32_t directory = 040000;
inline constexpr uint32_t nofollow = 0100000;
inline constexpr uint32_t direct = 0200000;
inline constexpr uint32_t largefile = 0400000;
inline constexpr uint32_t cloexec = 02000000;
inline constexpr uint32_t sync = 04010000;
}  // namespace open_flag

}  // namespace vkvfs
