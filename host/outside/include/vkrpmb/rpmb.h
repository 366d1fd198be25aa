// The RPMB client library: block access to the security manager's area of the
// device's RPMB partition, which the secure side reaches through the normal
// world. This header is the whole contract; each backend (the in-memory device
// of the tests, the storage server's gate and pipe on the device) implements
// every call below with the same results.
//
// Brackets. Every use is a bracket: rpmb_open, then one or more calls, then
// rpmb_close. Brackets do not nest and the calls of one bracket come from one
// thread; a call outside a bracket fails with RPMB_ERR_NOT_OPEN, and an
// rpmb_open while a bracket is open fails with RPMB_ERR_BUSY.
//
// Blocks. The area is numbered from block 0; its blocks are RPMB data blocks
// of rpmb_get_block_space_limit() bytes (256 on a JEDEC device). Reads and
// writes take a byte length that is a non-zero multiple of the block size and
// a range inside the area; anything else fails with RPMB_ERR_ARG and touches
// nothing.
//
// Authenticity. A read succeeds only when the device's answer was
// authenticated (MAC and nonce); a write succeeds only when the device
// confirmed it (result, MAC and a write counter one above the last). Nothing
// that was not authenticated or confirmed is reported as success.
//
// Atomicity. A write of n blocks is n single-block authenticated writes, in
// ascending block order. Each single-block write is atomic: after a failure or
// a power cut every block holds either its old or its new content, and the
// blocks that hold the new one are a prefix of the range (possibly empty).
// A caller that needs a multi-block change to be atomic orders its writes.
#pragma once

#include <cstdint>

// rpmb_open's answer while the normal world has not made the partition
// available yet; the caller tries again later.
inline constexpr int RPMB_NOT_READY = 0x5EADBEEF;

// Key states of rpmb_get_key_status.
inline constexpr int RPMB_KEY_MATCHED = 0;         // programmed, and the secure side's key matches
inline constexpr int RPMB_KEY_NOT_PROGRAMMED = 1;  // the device has no key yet
inline constexpr int RPMB_KEY_MISMATCH = 2;        // programmed with another key: no access

// Failures (negative platform error numbers).
inline constexpr int RPMB_ERR_ARG = -22;        // null buffer, bad length, range outside the area
inline constexpr int RPMB_ERR_NOT_OPEN = -9;    // no open bracket
inline constexpr int RPMB_ERR_BUSY = -16;       // a bracket is already open
inline constexpr int RPMB_ERR_IO = -5;          // the device or the transport refused or failed
inline constexpr int RPMB_ERR_NO_DEVICE = -19;  // no device answers (not present, powered off)

extern "C" {

// Opens a bracket: 0; RPMB_NOT_READY; or a negative failure (no bracket is
// open then, and no rpmb_close follows).
int rpmb_open(void);
// Ends the bracket: 0, or a negative failure (the bracket ends all the same).
int rpmb_close(void);

// Bytes per block, or a negative failure.
int rpmb_get_block_space_limit(void);
// Blocks of the area, or a negative failure.
int rpmb_get_block_count(void);
// One of the RPMB_KEY_ states, or a negative failure.
int rpmb_get_key_status(void);

// Reads len bytes from first_block on into buf: 0, or a negative failure
// (buf's content is then undefined and must not be used).
int rpmb_cp_read_blocks(uint32_t first_block, void *buf, uint32_t len);
// Writes len bytes of buf from first_block on: 0 once every block is
// confirmed, or a negative failure (see Atomicity above).
int rpmb_cp_write_blocks(uint32_t first_block, const void *buf, uint32_t len);
}
