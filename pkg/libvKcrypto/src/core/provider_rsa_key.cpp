#include "core/provider_rsa_key.h"

#include "vkcrypto/provider.h"
#include "vkcrypto/symmetric.h"

namespace vkc::provider {

namespace {

constexpr Rsa_digest kDigests[] = {
    // OAEP 0x5002 to 0x5006
    {MBEDTLS_MD_SHA1, 20},
    {MBEDTLS_MD_SHA224, 28},
    {MBEDTLS_MD_SHA256, 32},
    {MBEDTLS_MD_SHA384, 48},
    {MBEDTLS_MD_SHA512, 64},
    // PKCS#1 v1.5 signatures 0x5007 to 0x500C
    {MBEDTLS_MD_MD5, 16},
    {MBEDTLS_MD_SHA1, 20},
    {MBEDTLS_MD_SHA224, 28},
    {MBEDTLS_MD_SHA256, 32},
    {MBEDTLS_MD_SHA384, 48},
    {MBEDTLS_MD_SHA512, 64},
    // PSS 0x500D to 0x5011
    {MBEDTLS_MD_SHA1, 20},
    {MBEDTLS_MD_SHA224, 28},
    {MBEDTLS_MD_SHA256, 32},
    {MBEDTLS_MD_SHA384, 48},
    {MBEDTLS_MD_SHA512, 64},
};

const unsigned char *bytes_or_null(const Key_bytes &k)
{
    return k.given() ? k.bytes : nullptr;
}

size_t len_or_zero(const Key_bytes &k)
{
    return k.given() ? k.len : 0;
}

}  // namespace

Rsa_key_bytes rsa_public_key(const uint8_t *N, uint32_t N_len, const uint8_t *E, uint32_t E_len)
{
    Rsa_key_bytes key;
    key.N = {N, N_len};
    key.E = {E, E_len};
    return key;
}

Rsa_key_bytes rsa_private_key(const uint8_t *N, uint32_t N_len, const uint8_t *E, uint32_t E_len,
                              const uint8_t *D, uint32_t D_len)
{
    Rsa_key_bytes key = rsa_public_key(N, N_len, E, E_len);
    key.D = {D, D_len};
    return key;
}

Rsa_key_bytes rsa_crt_key(const uint8_t *N, uint32_t N_len, const uint8_t *E, uint32_t E_len,
                          const uint8_t *P, uint32_t P_len, const uint8_t *Q, uint32_t Q_len,
                          const uint8_t *DP, uint32_t DP_len, const uint8_t *DQ, uint32_t DQ_len,
                          const uint8_t *QP, uint32_t QP_len)
{
    Rsa_key_bytes key = rsa_public_key(N, N_len, E, E_len);
    key.P = {P, P_len};
    key.Q = {Q, Q_len};
    key.DP = {DP, DP_len};
    key.DQ = {DQ, DQ_len};
    key.QP = {QP, QP_len};
    return key;
}

Rsa_operation::Rsa_operation(const Rsa_key_bytes &key, bool private_key)
    : generator_(psMaskRngPersonalization)
{
    mbedtls_rsa_init(&rsa_, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE);
    ready_ = generator_.ready() && load(key, private_key);
}

Rsa_operation::~Rsa_operation()
{
    mbedtls_rsa_free(&rsa_);
}

// A key of D alone is completed with its primes and CRT values, which the
// private operation runs on. A private key must be consistent: a fault in its
// CRT values would make signatures that reveal the primes. N must be given
// without leading zero bytes: its length is the length of every block.
bool Rsa_operation::load(const Rsa_key_bytes &key, bool private_key)
{
    if (!key.N.given() || !key.E.given())
        return false;
    const bool crt =
        private_key && key.P.given() && key.Q.given() && key.DP.given() && key.DQ.given() && key.QP.given();
    const Key_bytes none;
    const Key_bytes &P = crt ? key.P : none;
    const Key_bytes &Q = crt ? key.Q : none;
    const Key_bytes &D = private_key ? key.D : none;
    if (mbedtls_rsa_import_raw(&rsa_, key.N.bytes, key.N.len, bytes_or_null(P), len_or_zero(P),
                               bytes_or_null(Q), len_or_zero(Q), bytes_or_null(D), len_or_zero(D),
                               key.E.bytes, key.E.len) != 0)
        return false;
    if (crt && (mbedtls_mpi_read_binary(&rsa_.DP, key.DP.bytes, key.DP.len) != 0 ||
                mbedtls_mpi_read_binary(&rsa_.DQ, key.DQ.bytes, key.DQ.len) != 0 ||
                mbedtls_mpi_read_binary(&rsa_.QP, key.QP.bytes, key.QP.len) != 0))
        return false;
    if (private_key && !crt && !D.given())
        return false;
    if (mbedtls_rsa_complete(&rsa_) != 0 || rsa_.len != key.N.len)
        return false;
    return (private_key ? mbedtls_rsa_check_privkey(&rsa_) : mbedtls_rsa_check_pubkey(&rsa_)) == 0;
}

Rsa_digest rsa_digest(uint32_t alg)
{
    return kDigests[alg - VK_PF_CP_RSAES_OAEP_SHA1];
}

}  // namespace vkc::provider
