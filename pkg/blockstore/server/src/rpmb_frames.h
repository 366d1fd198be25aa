// The storage server's side of the authenticated frames: requests it sends
// and the MAC check of the device's answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blockstore/rpmb_frame.h"

namespace blockstore {

inline constexpr size_t rpmb_key_size = 32;

// HMAC-SHA256 over bytes 228..511 of each of the n frames.
void mac_frames(const uint8_t *key, const uint8_t *frames, size_t n, uint8_t mac[32]);
// Whether the last of the n frames carries their MAC (compared in constant time).
bool frames_authentic(const uint8_t *key, const uint8_t *frames, size_t n);

// n write frames for the blocks from address: counter, the data (len bytes,
// zero after them), block count n, and the MAC in the last frame.
void build_write_request(uint8_t *frames, size_t n, uint16_t address, uint32_t counter, const uint8_t *data,
                         size_t len, const uint8_t *key);
// A read request of n frames: the first carries the nonce and the address,
// block count 0.
void build_read_request(uint8_t *frames, size_t n, uint16_t address, const uint8_t nonce[rpmb::nonce_size]);

}  // namespace blockstore
