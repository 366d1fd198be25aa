// The RSA public key of a SubjectPublicKeyInfo:
// BIT STRING { SEQUENCE { INTEGER modulus, INTEGER publicExponent } }.
#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"
#include "vkcrypto/rsa.h"

int32_t getAsnRsaPubKey(void *pool, const unsigned char **pp, uint32_t len, psRsaKey_t *key)
{
    // The old contents are overwritten without being released, so key must not hold numbers still
    // in use.
    std::memset(key, 0, sizeof(*key));
    const unsigned char *p = *pp;
    if (len < 1 || p[0] != ASN_BIT_STRING)
        return PS_PARSE_FAIL;
    ++p;
    uint32_t bitsLen;
    if (readAsnLength(&p, len - 1, &bitsLen) != PS_SUCCESS || bitsLen < 1)
        return PS_PARSE_FAIL;
    // The first content octet of a BIT STRING counts the unused bits at its end. The bitsLen check
    // above ensures that it exists, and the key data after it is bitsLen - 1 bytes long.
    const unsigned char ignore_bits = p[0];
    psAssert(ignore_bits == 0);
    ++p;
    const unsigned char *end = p + (bitsLen - 1);
    uint32_t seqLen;
    if (readAsnSequence(&p, static_cast<uint32_t>(end - p), &seqLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    const unsigned char *seqEnd = p + seqLen;
    // Both reads are bounded by seqEnd, so neither integer can extend beyond the inner sequence.
    if (readAsnBigInt(pool, &p, static_cast<uint32_t>(seqEnd - p), &key->N) != PS_SUCCESS ||
        readAsnBigInt(pool, &p, static_cast<uint32_t>(seqEnd - p), &key->e) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    // Size is the modulus length in bytes, 256 for a 2048-bit key.
    key->size = static_cast<uint32_t>(pstm_unsigned_bin_size(&key->N));
    key->pool = pool;
    *pp = p;
    return PS_SUCCESS;
}
