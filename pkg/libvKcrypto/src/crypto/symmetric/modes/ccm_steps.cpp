/*
 * Carries out the stages of a message on the shared context: begin() turns B0 into counter 1, the
 * crypt functions feed plain text to the MAC and XOR the keystream, and finish_tag() masks the MAC
 * with counter 0. The stages hand their state on in counter and mac, so they must run in that
 * order, with at most one partial block, and that one last.
 */
#include "crypto/symmetric/modes/ccm_steps.h"

#include "crypto/symmetric/modes/block_ops.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"

#include <cstring>

using vkc::modes::xor_bytes;

namespace vkc::ccm {
namespace {

constexpr uint32_t kBlock = 16;
constexpr int kLimit = -2;

void keystream(psCcmContext *ctx, uint8_t ks[16])
{
    ctx->block(ctx->counter, ks, ctx->key);
}

void mac_step(psCcmContext *ctx)
{
    ctx->block(ctx->mac, ctx->mac, ctx->key);
}

}  // namespace

uint64_t announced_length(const psCcmContext *ctx)
{
    uint64_t len = 0;
    for (uint32_t i = kBlock - length_field(ctx); i < kBlock; ++i)
        len = (len << 8) | ctx->counter[i];
    return len;
}

int begin(psCcmContext *ctx)
{
    const bool has_aad = (ctx->counter[0] & kAdataFlag) != 0;
    // One call for B0 unless the AAD step already made it, two for each text block and one for the
    // tag: 20 bytes give 35 / 8 = 4, and | 1 makes it 5.
    const uint64_t calls = (has_aad ? 0 : 1) + (((announced_length(ctx) + 15) / 8) | 1);
    if (ctx->blocks + calls > kMaxBlocks)
        return kLimit;
    ctx->blocks += calls;
    if (!has_aad)
        ctx->block(ctx->counter, ctx->mac, ctx->key);
    const uint32_t l = length_field(ctx);
    ctx->counter[0] = static_cast<uint8_t>(l - 1);
    std::memset(ctx->counter + kBlock - l, 0, l);
    ctx->counter[kBlock - 1] = 1;
    return 0;
}

void advance_counter(psCcmContext *ctx, uint64_t n)
{
    vkbytes::store_be64(ctx->counter + 8, vkbytes::load_be64(ctx->counter + 8) + n);
}

void crypt_blocks(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t blocks, Direction dir)
{
    uint8_t ks[kBlock];
    for (uint32_t b = 0; b < blocks; ++b, in += kBlock, out += kBlock) {
        // The MAC covers plain text, so encryption reads in before the XOR below can overwrite it,
        // while decryption waits until out is filled.
        if (dir == Direction::encrypt) {
            xor_bytes(ctx->mac, ctx->mac, in, kBlock);
            mac_step(ctx);
        }
        keystream(ctx, ks);
        advance_counter(ctx, 1);
        xor_bytes(out, in, ks, kBlock);
        if (dir == Direction::decrypt) {
            xor_bytes(ctx->mac, ctx->mac, out, kBlock);
            mac_step(ctx);
        }
    }
    memset_s(ks, sizeof ks, 0, sizeof ks);
}

void crypt_partial(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len, Direction dir)
{
    uint8_t ks[kBlock];
    const uint8_t *plain = dir == Direction::encrypt ? in : out;
    keystream(ctx, ks);
    if (dir == Direction::encrypt)
        xor_bytes(ctx->mac, ctx->mac, plain, len);
    xor_bytes(out, in, ks, len);
    if (dir == Direction::decrypt)
        xor_bytes(ctx->mac, ctx->mac, plain, len);
    // XORing just len bytes into the MAC block amounts to zero padding. The counter is not
    // advanced, as finish_tag() resets it.
    mac_step(ctx);
    memset_s(ks, sizeof ks, 0, sizeof ks);
}

void finish_tag(psCcmContext *ctx, uint8_t flags)
{
    const uint32_t l = length_field(ctx);
    std::memset(ctx->counter + kBlock - l, 0, l);
    uint8_t ks[kBlock];
    keystream(ctx, ks);
    xor_bytes(ctx->mac, ctx->mac, ks, kBlock);
    // Restored last, because the counter 0 block must be encrypted with L - 1 in byte 0.
    ctx->counter[0] = flags;
    memset_s(ks, sizeof ks, 0, sizeof ks);
}

}  // namespace vkc::ccm
