// Steps of a CCM message shared by the one-shot and the streaming calls.
#pragma once

#include <cstdint>

#include "vkcrypto/modes.h"

namespace vkc::ccm {

inline constexpr uint8_t kAdataFlag = 0x40;
inline constexpr uint64_t kMaxBlocks = 1ULL << 61;

// L from the low bits of byte 0, valid both idle (flags) and running (L-1).
inline uint32_t length_field(const psCcmContext *ctx)
{
    return (ctx->counter[0] & 0x07u) + 1;
}

// Payload length announced in the idle counter block (B0).
uint64_t announced_length(const psCcmContext *ctx);
// Starts a message: B0 into the MAC block when no AAD was given, byte 0
// reduced to L-1, counter 1. -2 (nothing changed) past 2^61 block calls.
int begin(psCcmContext *ctx);
enum class Direction { encrypt, decrypt };

// Whole blocks: CBC-MAC over the plain text and the counter keystream; in may equal out.
void crypt_blocks(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t blocks, Direction dir);
// A last partial block of 1 to 15 bytes.
void crypt_partial(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len, Direction dir);
// Adds n to the counter's last 8 bytes (64-bit big-endian).
void advance_counter(psCcmContext *ctx, uint64_t n);
// The tag: the encrypted counter 0 XORed into the MAC block; restores the flags byte.
void finish_tag(psCcmContext *ctx, uint8_t flags);

}  // namespace vkc::ccm
