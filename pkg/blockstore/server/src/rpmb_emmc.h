// The eMMC block functions: authenticated JEDEC frames to the normal world's
// RPMB device node through the file-system client's device control. A
// request carries up to max_wr_size blocks (a reliable write), at most one
// pipe buffer's worth.
#pragma once

#include <cstdint>

#include "rpmb_state.h"

namespace blockstore {

// Blocks per request.
inline constexpr uint32_t rpmb_request_blocks_max = 16;

// Reads the device's write counter into the control block: 0, or the call's
// failure.
int rpmb_read_counter(Rpmb_state &s);
// Reads the device's largest reliable write into max_wr_size: 0 or the failure.
int rpmb_read_max_write(Rpmb_state &s);

// Writes size bytes from the block address. A write counts as done only
// when the device's answer carries result 0, the MAC of the key, the
// request's address and the counter one above the one sent. A counter
// failure (result 3, or another counter in the answer) reads the counter
// again and starts the transfer over, up to ten times. 0; 3 after the last
// retry; 2 for an answer that is not authentic; the device's result code;
// or the call's failure.
int rpmb_write_retry(Rpmb_state &s, uint16_t address, uint32_t size, const uint8_t *data);

// Reads size bytes from the block address. Data reaches out only from
// answers with result 0, the request's nonce and address and the key's MAC;
// on a failure out is wiped. 0; 2 for an answer that is not authentic; the
// device's result code; the call's failure; or -2 without a nonce.
int rpmb_req_read_multi_block(Rpmb_state &s, uint16_t address, uint32_t size, uint8_t *out);

}  // namespace blockstore
