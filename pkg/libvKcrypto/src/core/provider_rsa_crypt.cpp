// Class 5: RSA encryption and decryption through mbed TLS.
#include <vector>

#include "core/provider_context.h"
#include "core/provider_rsa_key.h"
#include "vkcrypto/core.h"

using namespace vkc::provider;

namespace {

// Relies on the encryption ids being contiguous; the signature ids of the same class lie above the
// range and are refused.
bool is_encryption_id(uint32_t alg)
{
    return alg >= VK_PF_CP_RSA_RAW && alg <= VK_PF_CP_RSAES_OAEP_SHA512;
}

// The context starts out set for PKCS#1 v1.5, and mbed TLS takes the OAEP digest from it, so this
// must precede each OAEP call. alg must be an OAEP id, because rsa_digest indexes its table from
// the first of them without a bounds check.
void use_oaep(Rsa_operation &op, uint32_t alg)
{
    mbedtls_rsa_set_padding(op.rsa(), MBEDTLS_RSA_PKCS_V21, rsa_digest(alg).type);
}

// A full modulus-length block comes out however short the message is, so that much room is
// required up front. *out_len changes only on success.
int encrypt(Rsa_operation &op, uint32_t alg, const uint8_t *in, uint32_t in_len, uint8_t *out,
            uint32_t *out_len)
{
    const uint32_t n_len = op.modulus_len();
    if (out == nullptr || out_len == nullptr || *out_len < n_len || (in == nullptr && in_len != 0) ||
        !is_encryption_id(alg))
        return VK_PF_CP_RSA_FAIL;
    int rc;
    if (alg == VK_PF_CP_RSA_RAW) {
        // Also keeps n_len - in_len below from wrapping round.
        if (in_len > n_len)
            return VK_PF_CP_RSA_FAIL;
        // The input is right-aligned to keep its value as a big-endian number: 3 bytes under a
        // 256-byte modulus land at offsets 253 to 255, after 253 zeros.
        std::vector<uint8_t> block(n_len, 0);
        for (uint32_t i = 0; i < in_len; ++i)
            block[n_len - in_len + i] = in[i];
        // An input of full length whose value is not below the modulus passes the length test and
        // fails here.
        rc = mbedtls_rsa_public(op.rsa(), block.data(), out);
        // The block holds the plaintext, so it is wiped before the vector gives its memory back.
        memset_s(block.data(), block.size(), 0, block.size());
    } else if (alg == VK_PF_CP_RSAES_PKCS1_V15) {
        // The message limit is left to mbed TLS: this padding takes at least 11 bytes, so a
        // 256-byte modulus carries up to 245.
        rc = mbedtls_rsa_rsaes_pkcs1_v15_encrypt(op.rsa(), op.rng(), op.rng_state(), MBEDTLS_RSA_PUBLIC,
                                                 in_len, in, out);
    } else {
        // OAEP takes two digest lengths plus 2 bytes, so with SHA-256 a 256-byte modulus carries
        // up to 190; a longer message fails in the call.
        use_oaep(op, alg);
        rc = mbedtls_rsa_rsaes_oaep_encrypt(op.rsa(), op.rng(), op.rng_state(), MBEDTLS_RSA_PUBLIC, nullptr,
                                            0, in_len, in, out);
    }
    if (rc != 0)
        return VK_PF_CP_RSA_FAIL;
    *out_len = n_len;
    return VK_PF_CP_OK;
}

// Why a decryption failed; only the CRT call tells the first three apart.
enum class Decrypt_result { ok, output_short, input_length, bad_id, failed };

// The order of the checks shows in the CRT call: with several faults at once, short output is
// reported before input length, and input length before a bad id. mode selects the public or
// private key for the padded schemes.
Decrypt_result decrypt(Rsa_operation &op, uint32_t alg, int mode, const uint8_t *in, uint32_t in_len,
                       uint8_t *out, uint32_t *out_len)
{
    const uint32_t n_len = op.modulus_len();
    // Room for a whole block is needed even if the message is shorter: a 20-byte message under a
    // 256-byte modulus still needs 256.
    if (out == nullptr || out_len == nullptr || *out_len < n_len)
        return Decrypt_result::output_short;
    if (in == nullptr || in_len != n_len)
        return Decrypt_result::input_length;
    // The raw branch below runs the private operation whatever the mode, so a raw request with
    // only a public key has to stop here.
    if (!is_encryption_id(alg) || (alg == VK_PF_CP_RSA_RAW && mode == MBEDTLS_RSA_PUBLIC))
        return Decrypt_result::bad_id;
    // Raw decryption keeps this value, since its result is the whole block with leading zeros. The
    // padded schemes replace it with the length of the recovered message.
    size_t message_len = n_len;
    int rc;
    if (alg == VK_PF_CP_RSA_RAW) {
        rc = mbedtls_rsa_private(op.rsa(), op.rng(), op.rng_state(), in, out);
    } else if (alg == VK_PF_CP_RSAES_PKCS1_V15) {
        rc = mbedtls_rsa_rsaes_pkcs1_v15_decrypt(op.rsa(), op.rng(), op.rng_state(), mode, &message_len, in,
                                                 out, *out_len);
    } else {
        use_oaep(op, alg);
        rc = mbedtls_rsa_rsaes_oaep_decrypt(op.rsa(), op.rng(), op.rng_state(), mode, nullptr, 0,
                                            &message_len, in, out, *out_len);
    }
    if (rc != 0)
        return Decrypt_result::failed;
    *out_len = static_cast<uint32_t>(message_len);
    return Decrypt_result::ok;
}

// The plain calls give one code for every failure.
int plain_code(Decrypt_result r)
{
    return r == Decrypt_result::ok ? VK_PF_CP_OK : VK_PF_CP_RSA_FAIL;
}

}  // namespace

int vk_pf_cp_ac_rsaenc(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                       uint32_t E_len, const uint8_t *, uint32_t, const uint8_t *in, uint32_t in_len,
                       uint8_t *out, uint32_t *out_len)
{
    // The key is loaded before encrypt looks at the buffers, so an unusable key gives REFUSED even
    // when the buffers are faulty too.
    return run_rsa(handle, rsa_public_key(N, N_len, E, E_len), false, [&](Rsa_operation &op, uint32_t alg) {
        return encrypt(op, alg, in, in_len, out, out_len);
    });
}

int vk_pf_cp_ac_rsadec_pub(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                           uint32_t E_len, const uint8_t *, uint32_t, const uint8_t *in, uint32_t in_len,
                           uint8_t *out, uint32_t *out_len)
{
    // The false here and the public mode below belong together: only N and E are loaded.
    return run_rsa(handle, rsa_public_key(N, N_len, E, E_len), false, [&](Rsa_operation &op, uint32_t alg) {
        return plain_code(decrypt(op, alg, MBEDTLS_RSA_PUBLIC, in, in_len, out, out_len));
    });
}

int vk_pf_cp_ac_rsadec(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *D,
                       uint32_t D_len, const uint8_t *E, uint32_t E_len, const uint8_t *, uint32_t,
                       const uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t *out_len)
{
    // The caller passes D before E, but rsa_private_key takes E before D. The types are the same,
    // so the compiler would not notice a swap.
    const Rsa_key_bytes key = rsa_private_key(N, N_len, E, E_len, D, D_len);
    return run_rsa(handle, key, true, [&](Rsa_operation &op, uint32_t alg) {
        return plain_code(decrypt(op, alg, MBEDTLS_RSA_PRIVATE, in, in_len, out, out_len));
    });
}

int vk_pf_cp_ac_rsadec_crt(vk_pf_cp_ctx *handle, const uint8_t *N, uint32_t N_len, const uint8_t *E,
                           uint32_t E_len, const uint8_t *P, uint32_t P_len, const uint8_t *Q, uint32_t Q_len,
                           const uint8_t *DP, uint32_t DP_len, const uint8_t *DQ, uint32_t DQ_len,
                           const uint8_t *QP, uint32_t QP_len, const uint8_t *, uint32_t, const uint8_t *in,
                           uint32_t in_len, uint8_t *out, uint32_t *out_len)
{
    // All five CRT values must be present. If one is null or empty, load ignores the whole set,
    // and as no D is set here the key is refused.
    const Rsa_key_bytes key =
        rsa_crt_key(N, N_len, E, E_len, P, P_len, Q, Q_len, DP, DP_len, DQ, DQ_len, QP, QP_len);
    return run_rsa(handle, key, true, [&](Rsa_operation &op, uint32_t alg) {
        // Argument faults have codes of their own; every failure of the
        // decryption itself is the same -3, so padding errors cannot be told apart.
        switch (decrypt(op, alg, MBEDTLS_RSA_PRIVATE, in, in_len, out, out_len)) {
        case Decrypt_result::ok:
            return VK_PF_CP_OK;
        case Decrypt_result::output_short:
            return VK_PF_CP_RSA_SHORT;
        case Decrypt_result::bad_id:
            return VK_PF_CP_RSA_BAD_ID;
        // A null input or one of the wrong length shares the code of a failed decryption.
        case Decrypt_result::input_length:
        case Decrypt_result::failed:
            break;
        }
        return VK_PF_CP_RSA_FAIL;
    });
}
