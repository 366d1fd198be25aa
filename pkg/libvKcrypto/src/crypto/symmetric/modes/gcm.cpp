// GCM (SP 800-38D): counter-mode encryption with the GHASH authenticator,
// text and AAD in any number of calls of any length.
#include "crypto/symmetric/modes/block_ops.h"
#include "crypto/symmetric/modes/ghash.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"
#include "vkcrypto/modes.h"

#include <algorithm>
#include <cstring>

using vkc::gcm::mult_h;
using vkc::modes::increment_be;
using vkc::modes::xor_bytes;

namespace {

// Encrypts or decrypts text with a counter key stream while folding AAD, ciphertext and lengths
// into the running hash Xi. psGcmInit comes first, then for each message psGcmSetIv, AAD, text,
// and one closing call to psGcmFinish or psGcmTag. The context carries a message across calls:
// ares and mres count the bytes pending in an unfinished AAD or text block, and EKi keeps the key
// stream of the current text block. The byte-wise and bulk paths update the same state, so they
// can be mixed within a message.
constexpr uint32_t kBlock = 16;
constexpr uint64_t kMaxAad = 1ULL << 61;
// In bytes: 2^36 - 32 is 2^32 - 2 blocks. With the block spent on EK0 that stays below 2^32
// counter values, so the 32-bit counter never repeats within a message.
constexpr uint64_t kMaxText = (1ULL << 36) - 32;
constexpr int kTextStarted = -2;

// The counter counts in the last 32 bits only.
void next_counter(psGcmContext *ctx)
{
    increment_be(ctx->Yi + 12, 4);
}

void advance_counter(psGcmContext *ctx, uint32_t blocks)
{
    // The 32-bit sum wraps without a carry into the first 12 bytes of Yi.
    vkbytes::store_be32(ctx->Yi + 12, vkbytes::load_be32(ctx->Yi + 12) + blocks);
}

// Needs Xi at a block boundary (mres and ares both 0), since each block is XORed in from byte 0.
void hash_blocks(psGcmContext *ctx, const uint8_t *data, uint32_t blocks)
{
    for (uint32_t b = 0; b < blocks; ++b) {
        xor_bytes(ctx->Xi, ctx->Xi, data + b * kBlock, kBlock);
        mult_h(ctx, ctx->Xi);
    }
}

// Checks the text limit and, on the first text, closes the pending AAD block.
int begin_text(psGcmContext *ctx, uint32_t len)
{
    if (ctx->text_len + len > kMaxText)
        return PS_FAILURE;
    // Pending AAD bytes are already XORed into Xi; multiplying now treats the rest of their block
    // as zeros. Without it the first text bytes would mix into the AAD block.
    if (ctx->text_len == 0 && ctx->ares != 0) {
        mult_h(ctx, ctx->Xi);
        ctx->ares = 0;
    }
    return 0;
}

// Byte-wise text processing from the current block position; whole blocks
// take the same steps sixteen bytes at a time. The cipher byte (the input when
// decrypting) is read before the output is written, so in may equal out.
void crypt_bytes(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len, bool encrypt)
{
    uint32_t i = 0;
    while (i < len) {
        // Only at a block boundary; otherwise unused EKi bytes from an earlier call must go first.
        // A 20-byte text takes this path once, then four bytes singly, leaving mres at 4 for the
        // next call.
        if (ctx->mres == 0 && len - i >= kBlock) {
            ctx->block(ctx->Yi, ctx->EKi, ctx->key);
            next_counter(ctx);
            if (!encrypt)
                xor_bytes(ctx->Xi, ctx->Xi, in + i, kBlock);
            xor_bytes(out + i, in + i, ctx->EKi, kBlock);
            if (encrypt)
                xor_bytes(ctx->Xi, ctx->Xi, out + i, kBlock);
            mult_h(ctx, ctx->Xi);
            i += kBlock;
            continue;
        }
        if (ctx->mres == 0) {
            ctx->block(ctx->Yi, ctx->EKi, ctx->key);
            next_counter(ctx);
        }
        const uint8_t c_in = in[i];
        const auto c_out = static_cast<uint8_t>(c_in ^ ctx->EKi[ctx->mres]);
        out[i] = c_out;
        ctx->Xi[ctx->mres] ^= encrypt ? c_out : c_in;
        ctx->mres = (ctx->mres + 1) % kBlock;
        if (ctx->mres == 0)
            mult_h(ctx, ctx->Xi);
        ++i;
    }
    ctx->text_len += len;
}

int crypt(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len, bool encrypt)
{
    if (len == 0)
        return 0;
    if (in == nullptr || out == nullptr)
        return PS_FAILURE;
    const int rc = begin_text(ctx, len);
    if (rc == 0)
        crypt_bytes(ctx, in, out, len, encrypt);
    return rc;
}

// Whole blocks at a block boundary go to the stream function; the rest of
// the text is processed byte-wise.
int crypt_bulk(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len, psCtrStreamFunction stream,
               bool encrypt)
{
    if (len == 0)
        return 0;
    if (in == nullptr || out == nullptr || stream == nullptr)
        return PS_FAILURE;
    const int rc = begin_text(ctx, len);
    if (rc != 0)
        return rc;
    uint32_t i = 0;
    // Uses up the open block so that the stream starts on a fresh counter. With mres 5 and len 40
    // the head is 11 bytes, one block is streamed and 13 bytes remain for the tail.
    if (ctx->mres != 0) {
        const uint32_t head = std::min(len, kBlock - ctx->mres);
        crypt_bytes(ctx, in, out, head, encrypt);
        i = head;
    }
    const uint32_t blocks = (len - i) / kBlock;
    if (blocks != 0) {
        // Decryption hashes its input before the stream runs, because out may overwrite in;
        // encryption can hash only after the ciphertext exists.
        if (!encrypt)
            hash_blocks(ctx, in + i, blocks);
        stream(in + i, out + i, blocks, ctx->key, ctx->Yi);
        if (encrypt)
            hash_blocks(ctx, out + i, blocks);
        advance_counter(ctx, blocks);
        ctx->text_len += static_cast<uint64_t>(blocks) * kBlock;
        i += blocks * kBlock;
    }
    crypt_bytes(ctx, in + i, out + i, len - i, encrypt);
    return 0;
}

// Closes the last partial block, hashes the bit lengths and adds EK0: Xi then
// holds the full tag.
void complete(psGcmContext *ctx)
{
    // At most one of the two is non-zero, because begin_text clears ares before text is taken, so
    // one multiplication is enough.
    if (ctx->mres != 0 || ctx->ares != 0)
        mult_h(ctx, ctx->Xi);
    ctx->mres = 0;
    ctx->ares = 0;
    uint8_t lengths[kBlock];
    vkbytes::store_be64(lengths, ctx->aad_len * 8);
    vkbytes::store_be64(lengths + 8, ctx->text_len * 8);
    xor_bytes(ctx->Xi, ctx->Xi, lengths, kBlock);
    mult_h(ctx, ctx->Xi);
    // This changes Xi for good; a second call for the same message would give another value.
    xor_bytes(ctx->Xi, ctx->Xi, ctx->EK0, kBlock);
}

}  // namespace

// Only the key pointer is stored, so the key must outlive the context. H is the encryption of a
// zero block.
void psGcmInit(psGcmContext *ctx, const void *key, psBlockFunction block)
{
    std::memset(ctx, 0, sizeof *ctx);
    ctx->key = key;
    ctx->block = block;
    const uint8_t zero[kBlock] = {};
    block(zero, ctx->H, key);
    vkc::gcm::build_table(ctx);
}

// Resets the per-message state but keeps the key, H and its table, so one psGcmInit serves many
// messages. A null or empty IV is refused before anything changes.
int psGcmSetIv(psGcmContext *ctx, const uint8_t *iv, uint32_t len)
{
    if (iv == nullptr || len == 0)
        return PS_FAILURE;
    std::memset(ctx->Yi, 0, kBlock);
    std::memset(ctx->EKi, 0, kBlock);
    std::memset(ctx->Xi, 0, kBlock);
    ctx->aad_len = 0;
    ctx->text_len = 0;
    ctx->mres = 0;
    ctx->ares = 0;
    if (len == 12) {
        std::memcpy(ctx->Yi, iv, len);
        ctx->Yi[15] = 1;
    } else {
        // GHASH over the zero-padded IV and its 64-bit bit length.
        uint32_t off = 0;
        for (; off < len; off += kBlock) {
            const uint32_t n = std::min(kBlock, len - off);
            // XORing only n bytes leaves the rest of the block as if padded with zeros: a 20-byte
            // IV takes 16 bytes, then 4, then a length block holding 160.
            xor_bytes(ctx->Yi, ctx->Yi, iv + off, n);
            mult_h(ctx, ctx->Yi);
        }
        uint8_t lengths[kBlock] = {};
        vkbytes::store_be64(lengths + 8, static_cast<uint64_t>(len) * 8);
        xor_bytes(ctx->Yi, ctx->Yi, lengths, kBlock);
        mult_h(ctx, ctx->Yi);
    }
    // EK0 comes from the first counter block and is kept for the tag; text starts at the next
    // value.
    ctx->block(ctx->Yi, ctx->EK0, ctx->key);
    next_counter(ctx);
    return 0;
}

int psGcmAad(psGcmContext *ctx, const uint8_t *aad, uint32_t len)
{
    if (ctx->text_len != 0)
        return kTextStarted;
    if (ctx->aad_len + len > kMaxAad || (aad == nullptr && len != 0))
        return PS_FAILURE;
    // Bytes gather in Xi across calls, and each sixteenth byte triggers the multiplication.
    for (uint32_t i = 0; i < len; ++i) {
        ctx->Xi[ctx->ares] ^= aad[i];
        ctx->ares = (ctx->ares + 1) % kBlock;
        if (ctx->ares == 0)
            mult_h(ctx, ctx->Xi);
    }
    ctx->aad_len += len;
    return 0;
}

int psGcmEncrypt(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    return crypt(ctx, in, out, len, true);
}

int psGcmDecrypt(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len)
{
    return crypt(ctx, in, out, len, false);
}

// The stream must yield the same key stream as ctx->block, which still handles the bytes outside
// whole blocks.
int psGcmEncryptBulk(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len,
                     psCtrStreamFunction stream)
{
    return crypt_bulk(ctx, in, out, len, stream, true);
}

int psGcmDecryptBulk(psGcmContext *ctx, const uint8_t *in, uint8_t *out, uint32_t len,
                     psCtrStreamFunction stream)
{
    return crypt_bulk(ctx, in, out, len, stream, false);
}

bool psGcmTagLengthAllowed(uint32_t len)
{
    return (len >= 12 && len <= 16) || len == 8 || len == 4;
}

// Text from psGcmDecrypt is unauthenticated until this returns 0. The message is closed even when
// the tag or its length is refused.
int psGcmFinish(psGcmContext *ctx, const uint8_t *tag, uint32_t len)
{
    complete(ctx);
    if (tag == nullptr || !psGcmTagLengthAllowed(len))
        return PS_FAILURE;
    return psConstTimeDiff(ctx->Xi, tag, len) == 0 ? 0 : PS_FAILURE;
}

// A len above 16 still copies 16 bytes.
void psGcmTag(psGcmContext *ctx, uint8_t *tag, uint32_t len)
{
    complete(ctx);
    if (tag != nullptr)
        std::memcpy(tag, ctx->Xi, std::min(len, kBlock));
}
