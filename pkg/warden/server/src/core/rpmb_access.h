// The security manager's RPMB area through the RPMB client library: each
// access is one bracket (open, one call, close).
#pragma once

#include <cstdint>

// The area's blocks and the least area the store needs.
inline constexpr uint32_t store_block_size = 256;
inline constexpr uint32_t store_blocks_required = 800;

// RPMB key states as verification reads them.
inline constexpr int RPMB_STATUS_UNKNOWN = 9999;

// 0, 1 or 2 (see vkrpmb/rpmb.h), or RPMB_STATUS_UNKNOWN when the device cannot
// be opened or answers anything else.
int get_rpmb_status();
// Bytes per block; RPMB_NOT_READY while the normal world has not made the
// partition available; -1 when the device cannot be opened.
int get_rpmb_bytes_of_block();
// Blocks of the area; -1 when the device cannot be opened.
int get_rpmb_block_count();
// len bytes (a multiple of the block size) from block on: 0 or the library's
// error; -1 for a null buffer or length 0.
int read_cp_rpmb_blocks(uint32_t block, void *buffer, uint32_t len);
int write_cp_rpmb_blocks(uint32_t block, const void *buffer, uint32_t len);
// Zero-fills count blocks from first on, 32 blocks a write. 0, 2 without
// memory, or the first failed write's error.
int reset_blocks(uint32_t first, uint32_t count);
