// The storage server's client protocols, shared by the server and its
// clients: the open/close gate of a partition, the byte-packed messages of
// a pipe, the directory command record in a directory partition's buffer,
// and the per-TA partition service.
//
// A pipe request is byte 0 the request kind, byte 1 a length (not used),
// byte 2 the operation, byte 3 the level the client takes the partition to
// have, then operands, little-endian and unaligned. A reply is byte 0 (0,
// or the request kind where an operation says so), byte 1 the count of bytes
// after it (1 + 4 + payload), byte 2 the operation, bytes 3 to 6 the status
// (i32), then the payload.
#pragma once

#include <cstdint>

namespace blockstore {

// Partition levels.
namespace level {
inline constexpr uint8_t rpmb = 0x80;
inline constexpr uint8_t vfs = 0x40;
inline constexpr uint8_t unknown = 0xFF;
}  // namespace level

// Buffer sizes by partition level.
inline constexpr uint32_t rpmb_buffer_size = 4096;
inline constexpr uint32_t vfs_buffer_size = 102400;

// Opcodes of a partition's open/close gate. Open answers u32 0 and the
// pipe gate; a failure answers one byte and a negative result (0xEF and
// the low 16 bits of 0x5EADBEEF while the normal world's partition is not
// ready).
namespace admin_op {
inline constexpr uint32_t open = 0;
inline constexpr uint32_t close = 2;
}  // namespace admin_op
inline constexpr uint8_t byte_not_ready = 0xEF;

// Pipe operations.
namespace pipe_op {
inline constexpr uint8_t info = 1;
inline constexpr uint8_t map_buffer = 2;
inline constexpr uint8_t rpmb_write = 6;
inline constexpr uint8_t rpmb_read = 7;
inline constexpr uint8_t root_path = 32;
inline constexpr uint8_t derive_key = 33;
inline constexpr uint8_t rpmb_mode = 36;
inline constexpr uint8_t root_of_trust = 37;
inline constexpr uint8_t program_key = 38;
inline constexpr uint8_t key_status = 39;
inline constexpr uint8_t km4_data = 40;
inline constexpr uint8_t directory = 64;
}  // namespace pipe_op

// Request kind 1 asks operation 2 for the buffer's dataspace.
inline constexpr uint8_t kind_buffer = 1;

namespace pipe_msg {
inline constexpr unsigned off_kind = 0;
inline constexpr unsigned off_length = 1;
inline constexpr unsigned off_op = 2;
inline constexpr unsigned off_level = 3;
inline constexpr unsigned off_operands = 4;
inline constexpr unsigned off_status = 3;
inline constexpr unsigned off_payload = 7;
// Bytes of a reply counted by its length byte besides the payload.
inline constexpr unsigned reply_fixed = 1 + 4;
}  // namespace pipe_msg

// The one crypto type of RPMB transfers: the key of the partition's name.
inline constexpr uint32_t crypto_partition_key = 3;

// Payload of operation 1: u8 level, u32 size, u8 access, u32 block count,
// u32 largest reliable write.
inline constexpr unsigned info_payload_size = 14;
inline constexpr unsigned root_of_trust_size = 48;
inline constexpr unsigned km4_data_size = 96;
inline constexpr unsigned derived_key_max = 64;
// Longest text or key a reply carries.
inline constexpr unsigned reply_data_max = 199;

// The directory command record at the start of a directory partition's
// buffer, little-endian.
namespace dir_record {
inline constexpr uint32_t off_command = 0;
inline constexpr uint32_t off_result = 4;
inline constexpr uint32_t off_errno = 8;
inline constexpr uint32_t off_arg0 = 16;  // also the low word of a directory handle
inline constexpr uint32_t off_arg1 = 20;  // also its high word
inline constexpr uint32_t off_arg2 = 24;  // also where 'O' writes the handle
inline constexpr uint32_t off_data = 32;
inline constexpr uint32_t data_size = vfs_buffer_size - off_data;
// A name, and a path under the partition's directory, hold at most this.
inline constexpr uint32_t name_max = 256;
// A directory entry of 'P'.
inline constexpr uint32_t dirent_size = 280;
inline constexpr uint32_t dirents_max = data_size / dirent_size;
}  // namespace dir_record

// Directory commands.
namespace dir_cmd {
inline constexpr uint32_t open = 'A';
inline constexpr uint32_t read = 'B';
inline constexpr uint32_t write = 'C';
inline constexpr uint32_t close = 'D';
inline constexpr uint32_t ftruncate = 'E';
inline constexpr uint32_t unlink = 'F';
inline constexpr uint32_t lseek = 'G';
inline constexpr uint32_t rename = 'H';
inline constexpr uint32_t copy = 'I';
inline constexpr uint32_t tell = 'J';
inline constexpr uint32_t size = 'K';
inline constexpr uint32_t get_flags = 'L';
inline constexpr uint32_t mkdir = 'M';
inline constexpr uint32_t rmdir = 'N';
inline constexpr uint32_t opendir = 'O';
inline constexpr uint32_t readdir = 'P';
inline constexpr uint32_t closedir = 'Q';
inline constexpr uint32_t pronode = 'R';
}  // namespace dir_cmd

// The per-TA partition service "sst_dyn_creat": {opcode, the TA's UUID as
// four words (its 16 bytes in their GlobalPlatform layout, little-endian),
// the RPMB size in bytes}. 0x100 answers label 0 and the directory
// partition's gate, then, for a size not 0, the RPMB partition's gate; or
// a negative label and no gate.
namespace dyn_op {
inline constexpr uint32_t make = 0x100;
inline constexpr uint32_t remove = 0x101;
}  // namespace dyn_op
inline constexpr uint32_t per_ta_rpmb_max = 0x32000;

}  // namespace blockstore
