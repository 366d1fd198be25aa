// The JEDEC eMMC RPMB data frame and the device requests that carry frames
// to the normal world's RPMB device node. The storage server builds and
// checks frames with this layout; the normal world's emulated device answers
// them.
//
// A frame is 512 bytes, multi-byte fields big-endian. A request of n frames
// (authenticated write or read of n blocks) carries its MAC in the last
// frame: HMAC-SHA256 under the authentication key over bytes 228 to 511 of
// every frame, in order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace blockstore::rpmb {

inline constexpr size_t frame_size = 512;
inline constexpr size_t block_size = 256;

// The count of blocks that hold size bytes.
constexpr uint32_t blocks_of(uint32_t size)
{
    return static_cast<uint32_t>((uint64_t{size} + block_size - 1) / block_size);
}

inline constexpr size_t off_key_mac = 196;
inline constexpr size_t key_mac_size = 32;
inline constexpr size_t off_data = 228;
inline constexpr size_t off_nonce = 484;
inline constexpr size_t nonce_size = 16;
inline constexpr size_t off_write_counter = 500;
inline constexpr size_t off_address = 504;
inline constexpr size_t off_block_count = 506;
inline constexpr size_t off_result = 508;
inline constexpr size_t off_type = 510;
// The MAC covers the data field and everything after it.
inline constexpr size_t off_mac_input = off_data;
inline constexpr size_t mac_input_size = frame_size - off_mac_input;

// Request types; the answer to request t has type t << 8.
enum Type : uint16_t {
    type_program_key = 0x0001,
    type_read_counter = 0x0002,
    type_write = 0x0003,
    type_read = 0x0004,
    type_result_read = 0x0005,
};
constexpr uint16_t response_type(uint16_t request)
{
    return static_cast<uint16_t>(request << 8);
}

// Result codes of an answer; the expiry flag marks a write counter at its end.
enum Result : uint16_t {
    result_ok = 0,
    result_general_failure = 1,
    result_auth_failure = 2,
    result_counter_failure = 3,
    result_address_failure = 4,
    result_write_failure = 5,
    result_read_failure = 6,
    result_key_not_programmed = 7,
};
inline constexpr uint16_t result_counter_expired = 0x80;
inline constexpr uint16_t result_code_mask = 0x7F;

// Device-control requests on the device node. Write, read and key
// programming carry frames and get the answer back in their place; the
// counter and the largest reliable write (in blocks) come back as the
// request's length word.
namespace ioctl {
inline constexpr uint32_t write = 5;
inline constexpr uint32_t read = 6;
inline constexpr uint32_t counter = 7;
inline constexpr uint32_t max_write = 8;
inline constexpr uint32_t program_key = 9;
}  // namespace ioctl

// The device node's names in the normal world.
inline constexpr const char *device_node = "/dev/rpmb0";
inline constexpr const char *device_node_alt = "/dev/emmcrpmb0";

}  // namespace blockstore::rpmb
