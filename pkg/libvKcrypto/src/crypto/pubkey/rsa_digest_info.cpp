/*
 * Builds a DigestInfo by putting a fixed prefix, chosen by digest length alone, in front of the
 * digest. Both public functions look up the same table, so the announced length and the written
 * length agree.
 */
#include "crypto/pubkey/rsa_digest_info.h"

#include <cstring>

#include "vkcrypto/errors.h"

namespace {

struct DigestInfoPrefix {
    uint32_t hashLen;
    // How many of `bytes` are in use; the 20-byte digest's row fills 15 of the 19.
    uint32_t length;
    unsigned char bytes[19];  // SEQUENCE { AlgorithmIdentifier, OCTET STRING header }
};

// The longest result is 19 + 64 = 83 bytes, which is RSA_MAX_DIGEST_INFO_LEN. A longer row would
// need that constant raised, as callers size their buffers by it.
constexpr DigestInfoPrefix prefixes[] = {
    {20, 15, {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
    {32,
     19,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00,
      0x04, 0x20}},
    {48,
     19,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00,
      0x04, 0x30}},
    {64,
     19,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00,
      0x04, 0x40}},
};

const DigestInfoPrefix *prefixFor(uint32_t hashLen)
{
    for (const auto &prefix : prefixes) {
        if (prefix.hashLen == hashLen)
            return &prefix;
    }
    return nullptr;
}

}  // namespace

uint32_t rsaDigestInfoLength(uint32_t hashLen)
{
    const DigestInfoPrefix *prefix = prefixFor(hashLen);
    return prefix == nullptr ? 0 : prefix->length + hashLen;
}

int32_t rsaEncodeDigestInfo(const unsigned char *hash, uint32_t hashLen, unsigned char *out)
{
    const DigestInfoPrefix *prefix = prefixFor(hashLen);
    if (prefix == nullptr)
        return PS_UNSUPPORTED_FAIL;
    // out must not overlap hash, because the prefix is written before the digest is read.
    std::memcpy(out, prefix->bytes, prefix->length);
    std::memcpy(out + prefix->length, hash, hashLen);
    return static_cast<int32_t>(prefix->length + hashLen);
}
