// PKCS#1 v1.5 blocks (RFC 8017 sections 7.2 and 8.2): EB = 00 || BT || PS || 00 || M
// with at least 8 padding bytes.
#include "vkcrypto/core.h"
#include "vkcrypto/rsa.h"

#include <cstring>

#include "crypto/math/ct.h"
#include "crypto/pubkey/rsa_random.h"

namespace {

constexpr uint32_t kHeaderBytes = 3;  // 00, block type, separator
// Together with the header this makes 11 the smallest block length.
constexpr uint32_t kMinPadding = 8;

int32_t fillPadding(unsigned char *ps, uint32_t len, int32_t type)
{
    if (type == PKCS1_SIGNATURE_BLOCK) {
        std::memset(ps, 0xFF, len);
        return PS_SUCCESS;
    }
    if (rsaRandomBytes(ps, len) != PS_SUCCESS)
        return PS_PLATFORM_FAIL;
    // A zero in the padding would be taken for the separator and cut the padding short, so zeros
    // are replaced.
    for (uint32_t i = 0; i < len; ++i) {
        if (ps[i] == 0)
            ps[i] = 0x01;
    }
    return PS_SUCCESS;
}

// Needs at least 11 bytes, which pkcs1UnpadBlock has checked, so the header reads and inlen - 2
// stay in range. The first zero after the type ends the padding, and what lies before it must be
// 0xFF throughout.
int32_t unpadSignatureBlock(const unsigned char *in, uint32_t inlen, unsigned char *out, uint32_t outlen)
{
    if (in[0] != 0x00 || in[1] != PKCS1_SIGNATURE_BLOCK)
        return PS_FAILURE;
    const auto *separator = static_cast<const unsigned char *>(std::memchr(in + 2, 0x00, inlen - 2));
    if (separator == nullptr)
        return PS_LIMIT_FAIL;
    const uint32_t padLen = static_cast<uint32_t>(separator - (in + 2));
    for (uint32_t i = 0; i < padLen; ++i) {
        if (in[2 + i] != 0xFF)
            return PS_FAILURE;
    }
    if (padLen < kMinPadding)
        return PS_FAILURE;
    // With inlen 256 and the separator at index 204, padLen is 202 and the message has 256 - 3 -
    // 202 = 51 bytes.
    const uint32_t msgLen = inlen - kHeaderBytes - padLen;
    if (msgLen > outlen)
        return PS_LIMIT_FAIL;
    if (msgLen != 0)
        std::memcpy(out, separator + 1, msgLen);
    return static_cast<int32_t>(msgLen);
}

// Where the separator lies decides whether the padding is good, so the scan
// looks at every byte and decides without branches; every failure is one code.
// The verdict and the message's place are what the caller learns anyway.
int32_t unpadEncryptionBlock(const unsigned char *in, uint32_t inlen, unsigned char *out, uint32_t outlen)
{
    // Each check gives a mask, all ones for a fault, and the masks are gathered in bad without
    // leaving early.
    uint32_t bad =
        ct::mask_nonzero<uint32_t>(in[0]) | ct::mask_nonzero<uint32_t>(in[1] ^ PKCS1_ENCRYPTION_BLOCK);
    uint32_t found = 0;
    uint32_t separator = 0;
    for (uint32_t i = 2; i < inlen; ++i) {
        const uint32_t isZero = ct::mask_zero<uint32_t>(in[i]);
        // Takes i only at the first zero byte; from then on ~found is 0 and later zeros in the
        // message change nothing.
        separator |= isZero & ~found & i;
        found |= isZero;
    }
    bad |= ~found;
    // Padding starts at index 2, so a separator at 10 leaves exactly 8 bytes and one at 9 is too
    // early.
    bad |= ct::mask_less(separator, 2 + kMinPadding);
    // If no zero was found, separator is 0 and this length means nothing, but bad is already set.
    const uint32_t msgLen = inlen - 1 - separator;
    bad |= ct::mask_less(outlen, msgLen);
    if (ct::declassified(bad) != 0)
        return PS_FAILURE;
    const uint32_t length = ct::declassified(msgLen);
    // The message runs to the end of the block, so its start is counted back from there. On
    // failure out is not written.
    if (length != 0)
        std::memcpy(out, in + inlen - length, length);
    return static_cast<int32_t>(length);
}

}  // namespace

int32_t pkcs1PadBlock(const unsigned char *in, uint32_t inlen, unsigned char *out, uint32_t outlen,
                      int32_t type, void *data)
{
    (void)data;
    if (out == nullptr || (in == nullptr && inlen != 0))
        return PS_ARG_FAIL;
    if (type != PKCS1_SIGNATURE_BLOCK && type != PKCS1_ENCRYPTION_BLOCK)
        return PS_ARG_FAIL;
    // Checked before subtracting, so a long message cannot wrap the length.
    if (static_cast<uint64_t>(inlen) + kHeaderBytes + kMinPadding > outlen)
        return PS_LIMIT_FAIL;
    // At least 8 after the check above; a 51-byte message in a 256-byte block gets 202.
    const uint32_t padLen = outlen - inlen - kHeaderBytes;
    out[0] = 0x00;
    out[1] = static_cast<unsigned char>(type);
    const int32_t rc = fillPadding(out + 2, padLen, type);
    if (rc != PS_SUCCESS)
        return rc;
    out[2 + padLen] = 0x00;
    // `in` may overlap its destination, but not the header or padding, which have been written by
    // now.
    if (inlen != 0)
        std::memmove(out + kHeaderBytes + padLen, in, inlen);
    return static_cast<int32_t>(outlen);
}

int32_t pkcs1UnpadBlock(const unsigned char *in, uint32_t inlen, unsigned char *out, uint32_t outlen,
                        int32_t type)
{
    if (in == nullptr || (out == nullptr && outlen != 0))
        return PS_ARG_FAIL;
    // Guards the fixed-index reads and the subtractions in both unpadding functions.
    if (inlen < kHeaderBytes + kMinPadding)
        return PS_FAILURE;
    if (type == PKCS1_SIGNATURE_BLOCK)
        return unpadSignatureBlock(in, inlen, out, outlen);
    if (type == PKCS1_ENCRYPTION_BLOCK)
        return unpadEncryptionBlock(in, inlen, out, outlen);
    return PS_ARG_FAIL;
}
