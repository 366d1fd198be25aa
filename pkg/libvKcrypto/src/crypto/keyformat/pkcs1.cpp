// PKCS#1 RSAPrivateKey (RFC 8017 appendix A.1.2), two-prime form.
#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"
#include "vkcrypto/pkcs.h"
#include "vkcrypto/pubkey.h"

namespace {

// Needs key->pool set beforehand. A failure may leave some fields already read, so the caller must
// release the key.
int32_t readRsaPrivateKey(const unsigned char *buf, uint32_t size, psRsaKey_t *key)
{
    const unsigned char *p = buf;
    uint32_t seqLen = 0;
    if (readAsnSequence(&p, size, &seqLen) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    const unsigned char *seqEnd = p + seqLen;
    int32_t version = -1;
    // Version 0 marks the two-prime form; multi-prime keys carry 1 and are refused.
    if (readAsnSmallInt(&p, seqLen, &version) != PS_SUCCESS || version != 0)
        return PS_PARSE_FAIL;
    // The order is that of the encoded sequence and must not change, since the integers carry no
    // labels.
    pstm_t *const fields[] = {&key->N, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qP};
    for (pstm_t *field : fields) {
        if (readAsnBigInt(key->pool, &p, static_cast<uint32_t>(seqEnd - p), field) != PS_SUCCESS)
            return PS_PARSE_FAIL;
    }
    // Bytes left over inside the sequence make the key invalid.
    return p == seqEnd ? PS_SUCCESS : PS_PARSE_FAIL;
}

}  // namespace

int32_t pkcs1ParsePrivBin(void *pool, const unsigned char *buf, uint32_t size, psPubKey_t **pubKey)
{
    if (pubKey == nullptr)
        return PS_ARG_FAIL;
    *pubKey = nullptr;
    if (buf == nullptr)
        return PS_PARSE_FAIL;
    psPubKey_t *wrapper = psNewPubKey(pool);
    if (wrapper == nullptr) {
        psError("Memory allocation error in pkcs1ParsePrivBin\n");
        return PS_MEM_FAIL;
    }
    wrapper->type = PS_RSA;
    psRsaKey_t *key = &wrapper->key->rsa;
    key->pool = pool;
    if (readRsaPrivateKey(buf, size, key) != PS_SUCCESS) {
        // Releases the wrapper along with the partly read key; *pubKey is still null from the
        // start.
        psFreePubKey(wrapper);
        return PS_PARSE_FAIL;
    }
    key->optimized = 1;
    // Both sizes are the modulus length in bytes, so they can be set only after N has been read.
    key->size = static_cast<uint32_t>(pstm_unsigned_bin_size(&key->N));
    wrapper->keysize = key->size;
    *pubKey = wrapper;
    // The caller now owns the wrapper and releases it with psFreePubKey.
    return PS_SUCCESS;
}
