// Class 5: RSA signatures (PKCS#1 v1.5 and PSS) through mbed TLS.
#include "core/provider_context.h"
#include "core/provider_rsa_key.h"

using namespace vkc::provider;

namespace {

// Both tests rely on the ids forming one ordered range, with the PKCS#1 v1.5 ids first and the PSS
// ids from VK_PF_CP_RSASSA_PSS_SHA1 up to VK_PF_CP_RSASSA_PSS_SHA512; a new id has to keep that
// order.
bool is_signature_id(uint32_t alg)
{
    return alg >= VK_PF_CP_RSASSA_PKCS1_V15_MD5 && alg <= VK_PF_CP_RSASSA_PSS_SHA512;
}

// Has no upper bound, so it also holds for ids beyond the signature range. Its callers ask only
// after hash_fits has accepted the id.
bool is_pss(uint32_t alg)
{
    return alg >= VK_PF_CP_RSASSA_PSS_SHA1;
}

// mbed TLS reads as many hash bytes as the digest has, so the length must match it.
bool hash_fits(uint32_t alg, const uint8_t *hash, uint32_t hash_len)
{
    // The id is tested before rsa_digest is called, so the digest lookup is made only for
    // signature ids. For a digest of 32 bytes, a hash_len of 20 or 33 is refused.
    return hash != nullptr && is_signature_id(alg) && hash_len == rsa_digest(alg).size;
}

// *sig_len is the capacity of sig on entry and the signature length on success. With a 2048-bit
// key the modulus is 256 bytes: a capacity of 300 comes back as 256, and a capacity of 255 fails.
// On failure *sig_len keeps the caller's value.
int sign(Rsa_operation &op, uint32_t alg, const uint8_t *hash, uint32_t hash_len, uint8_t *sig,
         uint32_t *sig_len)
{
    // mbed TLS is not told how large sig is and writes as many bytes as the modulus has, so the
    // capacity must be checked before the call. The null tests come first because *sig_len is read
    // here.
    if (sig == nullptr || sig_len == nullptr || *sig_len < op.modulus_len() ||
        !hash_fits(alg, hash, hash_len))
        return VK_PF_CP_RSA_FAIL;
    const mbedtls_md_type_t md = rsa_digest(alg).type;
    int rc;
    if (is_pss(alg)) {
        // PSS takes its padding mode and mask hash from the RSA context, so they are set before
        // the operation, with the same hash as the message digest.
        mbedtls_rsa_set_padding(op.rsa(), MBEDTLS_RSA_PKCS_V21, md);
        rc = mbedtls_rsa_rsassa_pss_sign(op.rsa(), op.rng(), op.rng_state(), MBEDTLS_RSA_PRIVATE, md,
                                         hash_len, hash, sig);
    } else {
        // PKCS#1 v1.5 padding is deterministic; the generator serves to blind the private-key
        // operation, whereas PSS also draws its salt from it.
        rc = mbedtls_rsa_rsassa_pkcs1_v15_sign(op.rsa(), op.rng(), op.rng_state(), MBEDTLS_RSA_PRIVATE, md,
                                               hash_len, hash, sig);
    }
    if (rc != 0)
        return VK_PF_CP_RSA_FAIL;
    *sig_len = op.modulus_len();
    return VK_PF_CP_OK;
}

// The signature must be exactly as long as the modulus, since mbed TLS gets only the pointer and
// reads that many bytes. With a 256-byte modulus, lengths of 255 and 257 both fail before any RSA
// work.
int verify(Rsa_operation &op, uint32_t alg, const uint8_t *hash, uint32_t hash_len, const uint8_t *sig,
           uint32_t sig_len)
{
    if (sig == nullptr || sig_len != op.modulus_len() || !hash_fits(alg, hash, hash_len))
        return VK_PF_CP_RSA_FAIL;
    const mbedtls_md_type_t md = rsa_digest(alg).type;
    int rc;
    if (is_pss(alg)) {
        mbedtls_rsa_set_padding(op.rsa(), MBEDTLS_RSA_PKCS_V21, md);
        // No generator is passed: a public-key operation has no secret to blind, and the PSS salt
        // is recovered from the signature.
        rc = mbedtls_rsa_rsassa_pss_verify(op.rsa(), nullptr, nullptr, MBEDTLS_RSA_PUBLIC, md, hash_len, hash,
                                           sig);
    } else {
        rc = mbedtls_rsa_rsassa_pkcs1_v15_verify(op.rsa(), nullptr, nullptr, MBEDTLS_RSA_PUBLIC, md, hash_len,
                                                 hash, sig);
    }
    // A mismatch and an mbed TLS error give the same result, so a caller cannot tell them apart.
    return rc == 0 ? VK_PF_CP_OK : VK_PF_CP_RSA_FAIL;
}

}  // namespace

int vk_pf_cp_ac_rsasign(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *D,
                        uint32_t D_len, const uint8_t *E, uint32_t E_len, const uint8_t *hash,
                        uint32_t hash_len, uint8_t *sig, uint32_t *sig_len)
{
    const Rsa_key_bytes key = rsa_private_key(N, N_len, E, E_len, D, D_len);
    // The algorithm is not an argument of this call; run_rsa hands it to the lambda along with the
    // operation. The lambda captures by reference, so it must not outlive this call.
    return run_rsa(handle, key, true, [&](Rsa_operation &op, uint32_t alg) {
        return sign(op, alg, hash, hash_len, sig, sig_len);
    });
}

int vk_pf_cp_ac_rsasign_crt(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                            uint32_t E_len, const uint8_t *P, uint32_t P_len, const uint8_t *Q,
                            uint32_t Q_len, const uint8_t *DP, uint32_t DP_len, const uint8_t *DQ,
                            uint32_t DQ_len, const uint8_t *QP, uint32_t QP_len, const uint8_t *hash,
                            uint32_t hash_len, uint8_t *sig, uint32_t *sig_len)
{
    // Takes the CRT parts P, Q, DP, DQ and QP in place of D; from here on the path through sign is
    // the same as for a plain private key.
    const Rsa_key_bytes key =
        rsa_crt_key(N, N_len, E, E_len, P, P_len, Q, Q_len, DP, DP_len, DQ, DQ_len, QP, QP_len);
    return run_rsa(handle, key, true, [&](Rsa_operation &op, uint32_t alg) {
        return sign(op, alg, hash, hash_len, sig, sig_len);
    });
}

int vk_pf_cp_ac_rsavfy(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                       uint32_t E_len, const uint8_t *hash, uint32_t hash_len, const uint8_t *sig,
                       uint32_t sig_len)
{
    return run_rsa(handle, rsa_public_key(N, N_len, E, E_len), false, [&](Rsa_operation &op, uint32_t alg) {
        return verify(op, alg, hash, hash_len, sig, sig_len);
    });
}

int vk_pf_cp_ac_rsasign2(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *D,
                         uint32_t D_len, const uint8_t *E, uint32_t E_len, const uint8_t *hash,
                         uint32_t hash_len, uint8_t *sig, uint32_t *sig_len)
{
    return vk_pf_cp_ac_rsasign(handle, N, N_len, D, D_len, E, E_len, hash, hash_len, sig, sig_len);
}

int vk_pf_cp_ac_rsasign_crt2(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                             uint32_t E_len, const uint8_t *P, uint32_t P_len, const uint8_t *Q,
                             uint32_t Q_len, const uint8_t *DP, uint32_t DP_len, const uint8_t *DQ,
                             uint32_t DQ_len, const uint8_t *QP, uint32_t QP_len, const uint8_t *hash,
                             uint32_t hash_len, uint8_t *sig, uint32_t *sig_len)
{
    return vk_pf_cp_ac_rsasign_crt(handle, N, N_len, E, E_len, P, P_len, Q, Q_len, DP, DP_len, DQ, DQ_len, QP,
                                   QP_len, hash, hash_len, sig, sig_len);
}

int vk_pf_cp_ac_rsavfy2(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                        uint32_t E_len, const uint8_t *hash, uint32_t hash_len, const uint8_t *sig,
                        uint32_t sig_len)
{
    return vk_pf_cp_ac_rsavfy(handle, N, N_len, E, E_len, hash, hash_len, sig, sig_len);
}
