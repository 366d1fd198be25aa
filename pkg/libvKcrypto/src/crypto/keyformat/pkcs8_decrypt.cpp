/*
 * Turns a PBES2-encrypted private key into its plaintext. readPbes2 walks the nested elements and
 * collects the salt, iteration count, IV and ciphertext in a Pbes2; pkcs8Decrypt then derives the
 * cipher key from the password and decrypts into a heap buffer that it hands to the caller. The
 * outputs are set only when every step has succeeded. Padding stays in the plaintext, so whoever
 * parses it has to allow for it.
 */
#include "crypto/keyformat/pkcs8_decrypt.h"

#include <cstdlib>
#include <cstring>

#include "vkcrypto/asn1.h"
#include "vkcrypto/core.h"
#include "vkcrypto/pbkdf2.h"
#include "vkcrypto/symmetric.h"

#include "crypto/keyformat/der_element.h"
#include "crypto/keyformat/oid.h"

namespace {

// Parameter sizes of the one form read: PBKDF2 with an 8-byte salt, a two-byte
// iteration count and the default PRF; an 8-byte IV.
constexpr uint32_t kPbes2ParamsLen = 53;
// 2 bytes of SEQUENCE header, 2 + 8 for the salt and 2 + 2 for the count.
constexpr uint32_t kPbkdf2ParamsLen = 16;
// The IV's OCTET STRING: 2 bytes of header and 8 of content.
constexpr uint32_t kCipherParamsLen = 10;
constexpr uint32_t kSaltLen = 8;
constexpr uint32_t kIvLen = 8;
constexpr uint32_t kKeyLen = 24;
constexpr uint32_t kMinDataLen = 24;

// The pointers refer into the input buffer and are valid only as long as it is.
struct Pbes2 {
    const unsigned char *salt;
    int32_t iterations;
    const unsigned char *iv;
    const unsigned char *data;
    uint32_t dataLen;
};

// On success the cursor stands at the start of the parameters, not behind them.
bool algorithmIs(const unsigned char **p, const unsigned char *end, int32_t oidSum, uint32_t paramLen)
{
    int32_t sum = OID_UNKNOWN;
    uint32_t len = 0;
    return readAlgorithmIdentifier(p, end, &sum, &len) == PS_SUCCESS && sum == oidSum && len == paramLen;
}

// Returns a pointer into the input, without a copy, and moves the cursor past the string.
bool octetString(const unsigned char **p, const unsigned char *end, const unsigned char **data, uint32_t *len)
{
    if (readElement(p, end, ASN_OCTET_STRING, len) != PS_SUCCESS)
        return false;
    *data = *p;
    *p += *len;
    return true;
}

bool readPbes2(const unsigned char *buf, uint32_t size, Pbes2 *out)
{
    const unsigned char *p = buf;
    const unsigned char *end = buf + size;
    uint32_t len = 0;
    if (readElement(&p, end, ASN_SEQUENCE, &len) != PS_SUCCESS)
        return false;
    // From here on end bounds the outer SEQUENCE instead of the buffer.
    end = p + len;
    // The order of the calls follows the nesting: each one leaves the cursor where the next
    // element starts.
    if (!algorithmIs(&p, end, OID_PBES2, kPbes2ParamsLen) ||
        readElement(&p, end, ASN_SEQUENCE, &len) != PS_SUCCESS ||
        !algorithmIs(&p, end, OID_PBKDF2, kPbkdf2ParamsLen) ||
        readElement(&p, end, ASN_SEQUENCE, &len) != PS_SUCCESS)
        return false;
    const unsigned char *kdfEnd = p + len;
    uint32_t saltLen = 0;
    // The count must end the PBKDF2 parameters, so an explicit key length or PRF behind it is
    // refused.
    if (!octetString(&p, kdfEnd, &out->salt, &saltLen) || saltLen != kSaltLen ||
        readAsnSmallInt(&p, static_cast<uint32_t>(kdfEnd - p), &out->iterations) != PS_SUCCESS ||
        p != kdfEnd || out->iterations < 1)  // a count of 0 or below would derive nothing
        return false;
    uint32_t ivLen = 0;
    // The IV is the whole of the cipher parameters, so the ciphertext string follows it directly
    // and must end the structure.
    if (!algorithmIs(&p, end, OID_DES_EDE3_CBC, kCipherParamsLen) ||
        !octetString(&p, end, &out->iv, &ivLen) || ivLen != kIvLen ||
        !octetString(&p, end, &out->data, &out->dataLen) || out->dataLen < kMinDataLen || p != end)
        return false;
    return true;
}

}  // namespace

int32_t pkcs8Decrypt(const unsigned char *buf, uint32_t size, const char *password, unsigned char **plain,
                     uint32_t *plainLen)
{
    Pbes2 pbes2{};
    if (!readPbes2(buf, size, &pbes2))
        return PS_FAILURE;
    unsigned char key[kKeyLen];
    if (pkcs5Pbkdf2Sha1(reinterpret_cast<const unsigned char *>(password),
                        static_cast<uint32_t>(std::strlen(password)), pbes2.salt, kSaltLen, pbes2.iterations,
                        key, kKeyLen) != PS_SUCCESS)
        return PS_FAILURE;
    // CBC output is as long as its input, so the ciphertext length is enough.
    auto *out = static_cast<unsigned char *>(std::malloc(pbes2.dataLen));
    if (out == nullptr) {
        memset_s(key, sizeof key, 0, sizeof key);
        return PS_MEM_FAIL;
    }
    psDes3CbcContext ctx;
    int rc = psDes3CbcInit(&ctx, pbes2.iv, key, kKeyLen);
    if (rc == PS_SUCCESS)
        rc = psDes3CbcDecrypt(&ctx, pbes2.data, out, pbes2.dataLen);
    memset_s(key, sizeof key, 0, sizeof key);
    memset_s(&ctx, sizeof ctx, 0, sizeof ctx);
    // Decryption reports success as the number of bytes, so an error code kept from the
    // initialisation also ends up here.
    if (rc != static_cast<int>(pbes2.dataLen)) {
        // The buffer may already hold part of the plaintext.
        memset_s(out, pbes2.dataLen, 0, pbes2.dataLen);
        std::free(out);
        return PS_FAILURE;
    }
    *plain = out;
    *plainLen = pbes2.dataLen;
    return PS_SUCCESS;
}
