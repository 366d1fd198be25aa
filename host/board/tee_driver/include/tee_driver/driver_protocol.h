// What the normal world's client library and the device's TEE driver say to
// each other over the driver's socket (a SOCK_SEQPACKET socket, one message a
// datagram, little-endian words).
//
// A connection is one client context. It opens with hello, which carries a
// sealed memory file, the context's staging area; the driver gives the
// context a region of the shared pool of the same size, zero-filled, and
// mirrors the area there: staging offset o is pool address region + o. A
// transact names one request block in the area and the ranges of the area
// that the request uses; the driver copies the "in" ranges into the pool,
// posts the client-API request {0x43, 0, block address, block size} through
// the rings, waits for its answer and copies the "out" ranges back.
//
//   hello    {1, version, area size} + memory file   -> {status, u64 region address}
//   transact {2, block offset, block size, n, n x {offset, length, flags}}
//                                                     -> {status}
#pragma once

#include <cstdint>

namespace tee_driver {

inline constexpr uint32_t op_hello = 1;
inline constexpr uint32_t op_transact = 2;
inline constexpr uint32_t protocol_version = 1;

// Reply statuses.
inline constexpr uint32_t status_ok = 0;          // hello: the region is given; transact: answered
inline constexpr uint32_t status_refused = 1;     // the message does not follow this protocol
inline constexpr uint32_t status_no_room = 2;     // hello: the pool has no region of that size free
inline constexpr uint32_t status_unanswered = 3;  // transact: the device stopped before answering

// Flags of a transact range.
inline constexpr uint32_t range_in = 1;   // copied into the pool before the request
inline constexpr uint32_t range_out = 2;  // copied back once it is answered

inline constexpr uint32_t max_ranges = 8;
inline constexpr uint32_t hello_size = 12;
inline constexpr uint32_t hello_reply_size = 12;
inline constexpr uint32_t transact_header_size = 16;
inline constexpr uint32_t range_size = 12;
inline constexpr uint32_t max_message = transact_header_size + max_ranges * range_size;
// Areas are whole pages; request blocks lie at multiples of 8.
inline constexpr uint32_t area_unit = 4096;
inline constexpr uint32_t block_align = 8;

// Where a device's driver listens: the socket file of this name in the
// device's directory. A client finds the device in the environment variable,
// or in the default directory.
inline constexpr const char *socket_name = "tee";
inline constexpr const char *device_variable = "VKTEE_DEVICE";
inline constexpr const char *default_device_dir = "/tmp/vktee";

}  // namespace tee_driver
