// CBC (SP 800-38A) over whole blocks; ivec carries the chain between calls.
#include "crypto/symmetric/modes/block_ops.h"
#include "vkcrypto/core.h"
#include "vkcrypto/modes.h"

#include <cstring>

using vkc::modes::xor_bytes;

namespace {

// Runs a caller's block function in chaining mode over 8- or 16-byte blocks, encrypting or
// decrypting. The exported wrappers fix the block size and pass on to two shared loops, which
// leave the last cipher block in ivec so that the next call continues the same message. Bytes
// after the last whole block are ignored: 20 bytes at size 8 give two blocks, and the last 4
// output bytes stay unwritten.
constexpr uint32_t kMaxBlock = 16;

void cbc_encrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t *ivec,
                 psBlockFunction block, uint32_t size)
{
    if (!psAssert(in && out && key && ivec))
        return;
    uint8_t work[kMaxBlock];
    for (uint32_t off = 0; off + size <= len; off += size) {
        xor_bytes(work, in + off, ivec, size);
        // The cipher block lands in ivec itself, which both feeds the output copy and becomes the
        // chain value for the next round.
        block(work, ivec, key);
        std::memcpy(out + off, ivec, size);
    }
    memset_s(work, sizeof work, 0, sizeof work);
}

// The input block is saved before the output is written, so in may equal out.
void cbc_decrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t *ivec,
                 psBlockFunction block, uint32_t size)
{
    if (!psAssert(in && out && key && ivec))
        return;
    uint8_t cipher[kMaxBlock];
    uint8_t plain[kMaxBlock];
    for (uint32_t off = 0; off + size <= len; off += size) {
        std::memcpy(cipher, in + off, size);
        block(cipher, plain, key);
        // The old chain value must be used here, before the next line replaces it with the saved
        // cipher block.
        xor_bytes(out + off, plain, ivec, size);
        std::memcpy(ivec, cipher, size);
    }
    memset_s(plain, sizeof plain, 0, sizeof plain);
}

}  // namespace

void psCbcEncrypt64(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[8],
                    psBlockFunction block)
{
    cbc_encrypt(in, out, len, key, ivec, block, 8);
}

void psCbcDecrypt64(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[8],
                    psBlockFunction block)
{
    cbc_decrypt(in, out, len, key, ivec, block, 8);
}

void psCbcEncrypt128(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                     psBlockFunction block)
{
    cbc_encrypt(in, out, len, key, ivec, block, 16);
}

void psCbcDecrypt128(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t ivec[16],
                     psBlockFunction block)
{
    cbc_decrypt(in, out, len, key, ivec, block, 16);
}
