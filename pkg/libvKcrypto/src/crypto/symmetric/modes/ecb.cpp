// ECB (SP 800-38A): each whole block passed alone to the block function.
#include "vkcrypto/core.h"
#include "vkcrypto/modes.h"

namespace {

// Splits a buffer into 8- or 16-byte blocks and hands each to the caller's block function.
// Encryption and decryption share the loop, as the direction lies in the function and key passed
// in.
void ecb(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, psBlockFunction block, uint32_t size)
{
    if (!psAssert(in && out && key))
        return;
    // A tail shorter than a block is not processed: len 20 with size 16 writes 16 bytes.
    for (uint32_t off = 0; off + size <= len; off += size)
        block(in + off, out + off, key);
}

}  // namespace

void psEcbEncrypt64(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, psBlockFunction block)
{
    ecb(in, out, len, key, block, 8);
}

void psEcbDecrypt64(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, psBlockFunction block)
{
    ecb(in, out, len, key, block, 8);
}

void psEcbEncrypt128(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, psBlockFunction block)
{
    ecb(in, out, len, key, block, 16);
}

void psEcbDecrypt128(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, psBlockFunction block)
{
    ecb(in, out, len, key, block, 16);
}
