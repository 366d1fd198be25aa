/*
 * Converts a signature's two integers to and from DER. Decoding parses leniently, then calls the
 * encoder on the values it read and compares the bytes, so the encoder alone defines which form is
 * accepted.
 */
#include "sig_der.h"

#include <cstring>
#include <vector>

#include "vkcrypto/asn1.h"
#include "vkcrypto/errors.h"

namespace pubkey_detail {

int32_t encode_signature(const pstm_t *r, const pstm_t *s, unsigned char *buf, uint32_t cap,
                         unsigned char **der, uint32_t *len)
{
    // The buffer is filled from its end backwards: s, then r, then the header, which needs both
    // lengths.
    unsigned char *pos = buf + cap;
    int32_t sLen = putAsnBigInt(nullptr, &pos, buf, s);
    if (sLen < 0)
        return sLen;
    int32_t rLen = putAsnBigInt(nullptr, &pos, buf, r);
    if (rLen < 0)
        return rLen;
    int32_t hdr = putAsnSequenceHdr(&pos, buf, static_cast<uint32_t>(rLen + sLen));
    if (hdr < 0)
        return hdr;
    *der = pos;
    *len = static_cast<uint32_t>(hdr + rLen + sLen);
    return PS_SUCCESS;
}

// The reader accepts some BER forms (long lengths, leading zeros, a sign bit
// taken as magnitude); a signature is strict DER only when re-encoding its
// values gives back the same bytes.
int32_t decode_signature(void *pool, const unsigned char *sig, uint32_t len, pstm_t *r, pstm_t *s)
{
    const unsigned char *p = sig;
    const unsigned char *end = sig + len;
    uint32_t seqLen = 0;
    // The declared length must match what is left after the header, which rules out trailing
    // bytes.
    if (readAsnSequence(&p, len, &seqLen) != PS_SUCCESS || seqLen != static_cast<uint32_t>(end - p))
        return PS_PARSE_FAIL;
    int32_t rc = readAsnBigInt(pool, &p, static_cast<uint32_t>(end - p), r);
    if (rc != PS_SUCCESS)
        return rc == PS_MEM_FAIL ? rc : PS_PARSE_FAIL;
    rc = readAsnBigInt(pool, &p, static_cast<uint32_t>(end - p), s);
    if (rc != PS_SUCCESS) {
        // r was already read, and the caller is promised nothing allocated on failure.
        pstm_clear(r);
        return rc == PS_MEM_FAIL ? rc : PS_PARSE_FAIL;
    }
    // The spare bytes allow for a longer re-encoding: 02 01 80 reads as 128, which encodes as 02
    // 02 00 80 and so is refused.
    std::vector<unsigned char> again(len + 8);
    uint32_t room = static_cast<uint32_t>(again.size());
    unsigned char *der = nullptr;
    uint32_t derLen = 0;
    if (p != end || encode_signature(r, s, again.data(), room, &der, &derLen) != PS_SUCCESS ||
        derLen != len || std::memcmp(der, sig, len) != 0) {
        pstm_clear(r);
        pstm_clear(s);
        return PS_PARSE_FAIL;
    }
    return PS_SUCCESS;
}

}  // namespace pubkey_detail
