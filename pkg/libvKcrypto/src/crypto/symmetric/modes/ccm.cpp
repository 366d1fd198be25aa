// CCM (SP 800-38C): key and nonce set-up, AAD, one-shot messages and the tag.
#include "crypto/symmetric/modes/ccm_steps.h"
#include "vkcrypto/errors.h"
#include "vkcrypto/modes.h"

#include <cstring>

using namespace vkc::ccm;

namespace {

// Authenticates and encrypts or decrypts one message at a time. The order of calls is initialise,
// set the nonce and message length, optionally add AAD once, process the text, then read the tag.
// The counter array plays two parts: until processing starts it is B0, holding flags, nonce and
// length, and after that it is the running counter block. Decryption compares no tags; it leaves
// the computed one in mac for the caller to read. Finishing a message clears its length field, so
// the next one must start at psCcmSetIv().
constexpr uint32_t kBlock = 16;

uint32_t tag_length(const psCcmContext *ctx)
{
    // Bits 3 to 5 hold (M - 2) / 2. While a streamed message runs, byte 0 of the counter holds
    // just L - 1, so the saved copy is read instead.
    const uint8_t flags = ctx->started ? ctx->saved_flags : ctx->counter[0];
    return ((flags >> 3) & 0x07u) * 2 + 2;
}

// XORs data into the MAC block from position *pos, encrypting it after every
// full block.
void mac_bytes(psCcmContext *ctx, const uint8_t *data, uint32_t len, uint32_t *pos)
{
    for (uint32_t i = 0; i < len; ++i) {
        ctx->mac[*pos] ^= data[i];
        if (++*pos == kBlock) {
            ctx->block(ctx->mac, ctx->mac, ctx->key);
            *pos = 0;
        }
    }
}

// One whole message: blocks through the block function, or whole blocks
// through a stream function when one is given.
int one_shot(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len, Direction dir,
             psCcmStreamFunction stream)
{
    if (ctx->started || len != announced_length(ctx) || (len != 0 && (in == nullptr || out == nullptr)))
        return PS_FAILURE;
    // begin() strips byte 0 down to L - 1, so the flags are kept for finish_tag() to put back.
    const uint8_t flags = ctx->counter[0];
    const int rc = begin(ctx);
    if (rc != 0)
        return rc;
    const uint32_t blocks = len / kBlock;
    if (stream != nullptr) {
        stream(in, out, blocks, ctx->key, ctx->counter, ctx->mac);
        // Moves past the blocks the stream handled, so that a partial tail gets the next keystream
        // block: 40 bytes are 2 blocks, then 8 bytes from offset 32.
        advance_counter(ctx, blocks);
    } else {
        crypt_blocks(ctx, in, out, blocks, dir);
    }
    const uint32_t off = blocks * kBlock;
    if (off != len)
        crypt_partial(ctx, in + off, out + off, len - off, dir);
    finish_tag(ctx, flags);
    return 0;
}

}  // namespace

int psCcmInit(psCcmContext *ctx, uint32_t M, uint32_t L, const void *key, psBlockFunction block)
{
    std::memset(ctx, 0, sizeof *ctx);
    if (M < 4 || M > 16 || M % 2 != 0 || L < 2 || L > 8)
        return PS_FAILURE;
    // M = 8 and L = 4 give 3 << 3 | 3 = 0x1B.
    ctx->counter[0] = static_cast<uint8_t>(((M - 2) / 2) << 3 | (L - 1));
    // The pointer itself is stored, so the key object must stay valid while the context is in use.
    ctx->key = key;
    ctx->block = block;
    return 0;
}

int psCcmSetIv(psCcmContext *ctx, const uint8_t *nonce, uint32_t nonce_len, uint32_t msg_len)
{
    const uint32_t l = length_field(ctx);
    // A length field of L bytes holds lengths below 2^(8L).
    const bool fits = l >= 4 || msg_len < (1u << (8 * l));
    // Flags, nonce and length fill the 16 bytes exactly, so L = 4 requires an 11-byte nonce.
    if (ctx->block == nullptr || nonce == nullptr || nonce_len != kBlock - 1 - l || !fits)
        return PS_FAILURE;
    if (ctx->started) {
        // An abandoned streamed message: take the flags byte back.
        ctx->counter[0] = ctx->saved_flags;
        ctx->started = 0;
    }
    ctx->msg_len = msg_len;
    ctx->counter[0] &= static_cast<uint8_t>(~kAdataFlag);
    std::memcpy(ctx->counter + 1, nonce, nonce_len);
    uint64_t v = msg_len;
    for (uint32_t i = 0; i < l; ++i, v >>= 8)
        ctx->counter[kBlock - 1 - i] = static_cast<uint8_t>(v);
    return 0;
}

int psCcmAad(psCcmContext *ctx, const uint8_t *aad, uint32_t len)
{
    if (ctx->started || (ctx->counter[0] & kAdataFlag) != 0 || (aad == nullptr && len != 0))
        return PS_FAILURE;
    if (len == 0)
        return 0;
    // The flag is part of B0, so it must be set before B0 is encrypted. It also makes begin() skip
    // its own B0 step and a second AAD call fail.
    ctx->counter[0] |= kAdataFlag;
    ctx->block(ctx->counter, ctx->mac, ctx->key);
    uint8_t encoding[6];
    uint32_t enc_len;
    if (len < 0xFF00) {
        encoding[0] = static_cast<uint8_t>(len >> 8);
        encoding[1] = static_cast<uint8_t>(len);
        enc_len = 2;
    } else {
        encoding[0] = 0xFF;
        encoding[1] = 0xFE;
        for (int i = 0; i < 4; ++i)
            encoding[2 + i] = static_cast<uint8_t>(len >> (24 - 8 * i));
        enc_len = 6;
    }
    uint32_t pos = 0;
    mac_bytes(ctx, encoding, enc_len, &pos);
    mac_bytes(ctx, aad, len, &pos);
    // A part-filled block counts as zero-padded, since XOR with zero changes nothing: 2 length
    // bytes and 20 bytes of AAD leave pos at 6.
    if (pos != 0)
        ctx->block(ctx->mac, ctx->mac, ctx->key);
    return 0;
}

int psCcmEncrypt(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    return one_shot(ctx, in, out, len, Direction::encrypt, nullptr);
}

int psCcmDecrypt(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    return one_shot(ctx, in, out, len, Direction::decrypt, nullptr);
}

int psCcmEncryptBulk(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len,
                     psCcmStreamFunction stream)
{
    if (stream == nullptr)
        return PS_FAILURE;
    return one_shot(ctx, in, out, len, Direction::encrypt, stream);
}

int psCcmDecryptBulk(psCcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len,
                     psCcmStreamFunction stream)
{
    if (stream == nullptr)
        return PS_FAILURE;
    return one_shot(ctx, in, out, len, Direction::decrypt, stream);
}

uint32_t psCcmTag(psCcmContext *ctx, uint8_t *tag, uint32_t len)
{
    const uint32_t m = tag_length(ctx);
    if (tag == nullptr || len < m)
        return 0;
    std::memcpy(tag, ctx->mac, m);
    return m;
}
