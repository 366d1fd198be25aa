/*
 * Verifies RSA signatures and encrypts with an RSA public key through the crypto provider. Both
 * operations check their arguments and the key, map a small type number to a provider algorithm,
 * open a handle, run one call on it and close it whether or not that call succeeded.
 * rsa_verify_data hashes the data with vk_digest before it opens the handle. Provider errors are
 * logged and turned into fixed negative codes.
 */
#include <cstdlib>
#include <initializer_list>

#include "crypto_helpers.h"
#include "vkcrypto/provider.h"
#include "vklog/log.h"

namespace {

// The two fields have to name the same hash, because the scheme is handed the finished digest and
// not the data.
struct Signature_type {
    uint32_t digest;  // vk_digest algorithm
    uint32_t scheme;  // provider algorithm of class 5
};

// Indexed by the signature type of rsa_verify_data.
constexpr Signature_type signature_types[] = {
    {VK_DIGEST_MD5, VK_PF_CP_RSASSA_PKCS1_V15_MD5},
    {VK_DIGEST_SHA1, VK_PF_CP_RSASSA_PKCS1_V15_SHA1},
    {VK_DIGEST_SHA224, VK_PF_CP_RSASSA_PKCS1_V15_SHA224},
    {VK_DIGEST_SHA256, VK_PF_CP_RSASSA_PKCS1_V15_SHA256},
    {VK_DIGEST_SHA384, VK_PF_CP_RSASSA_PKCS1_V15_SHA384},
    {VK_DIGEST_SHA512, VK_PF_CP_RSASSA_PKCS1_V15_SHA512},
    {VK_DIGEST_SHA1, VK_PF_CP_RSASSA_PSS_SHA1},
    {VK_DIGEST_SHA224, VK_PF_CP_RSASSA_PSS_SHA224},
    {VK_DIGEST_SHA256, VK_PF_CP_RSASSA_PSS_SHA256},
    {VK_DIGEST_SHA384, VK_PF_CP_RSASSA_PSS_SHA384},
    {VK_DIGEST_SHA512, VK_PF_CP_RSASSA_PSS_SHA512},
};
// Taken from the table, so the range check follows it: 11 entries allow types 0 to 10, of which 6
// to 10 are the PSS schemes.
constexpr uint32_t signature_type_count = sizeof signature_types / sizeof signature_types[0];

// Encryption types 0 to 6 are the provider's 0x5000 to 0x5006.
constexpr uint32_t encryption_type_count = VK_PF_CP_RSAES_OAEP_SHA512 - VK_PF_CP_RSA_RAW + 1;

// Room for the largest digest.
constexpr uint32_t digest_room = 64;

// Private components are not looked at, so a key holding just N and e passes.
bool has_public_key(const rsa_key_bytes &key)
{
    return key.N.bytes != nullptr && key.N.length != 0 && key.e.bytes != nullptr && key.e.length != 0;
}

void free_component(rsa_key_byte_string &c)
{
    // Clearing the pointer and length afterwards makes a second free of the same component do
    // nothing.
    std::free(c.bytes);
    c.bytes = nullptr;
    c.length = 0;
}

}  // namespace

int rsa_verify_data(uint32_t type, rsa_key_bytes key, const void *data, uint32_t data_len, const uint8_t *sig,
                    uint32_t sig_len)
{
    if (data == nullptr || data_len == 0 || sig == nullptr || sig_len == 0)
        return -1;
    if (!has_public_key(key))
        return -2;
    if (type >= signature_type_count) {
        vk_pf_log_err("Signature verification algorithm is not supported, the current algorithm is %d.\n\n",
                      static_cast<int>(type));
        return -3;
    }
    uint8_t hash[digest_room];
    // The room on entry, then the digest's length, which the verify call below is given.
    uint32_t hash_len = sizeof hash;
    if (vk_digest(signature_types[type].digest, data, data_len, hash, &hash_len) != 0)
        return -9;
    vk_pf_cp_ctx *handle = nullptr;
    int err = vk_pf_cp_open(&handle, VK_PF_CP_CLASS_PUBKEY, signature_types[type].scheme);
    if (err != 0) {
        vk_pf_log_err("Connection crypto service failed, err: %d.\n\n", err);
        return -5;
    }
    int result = 0;
    err = vk_pf_cp_ac_rsavfy(handle, key.N.bytes, key.N.length, key.e.bytes, key.e.length, hash, hash_len,
                             sig, sig_len);
    if (err != 0) {
        vk_pf_log_err("Signature verification failed, err: %d.\n\n", err);
        // Every provider error ends here, so 0 is returned only when the provider accepted the
        // signature.
        result = -9;
    }
    vk_pf_cp_close(handle);
    return result;
}

int rsa_enc_data(uint32_t type, rsa_key_bytes key, const void *in, uint32_t in_len, uint8_t *out,
                 uint32_t *out_len)
{
    if (in == nullptr || in_len == 0 || out == nullptr || out_len == nullptr)
        return -1;
    if (!has_public_key(key))
        return -2;
    if (type >= encryption_type_count) {
        vk_pf_log_err("encryption algorithm is not supported, the current algorithm is %d.\n\n",
                      static_cast<int>(type));
        return -3;
    }
    vk_pf_cp_ctx *handle = nullptr;
    // Type 2 opens 0x5000 + 2 = 0x5002; the range check above keeps the sum at 0x5006 or below.
    int err = vk_pf_cp_open(&handle, VK_PF_CP_CLASS_PUBKEY, VK_PF_CP_RSA_RAW + type);
    if (err != 0) {
        vk_pf_log_err("Connection crypto service failed, err: %d.\n\n", err);
        return -5;
    }
    int result = 0;
    err = vk_pf_cp_ac_rsaenc(handle, key.N.bytes, key.N.length, key.e.bytes, key.e.length, nullptr, 0,
                             static_cast<const uint8_t *>(in), in_len, out, out_len);
    if (err != 0) {
        vk_pf_log_err("Encrypted data failed, err: %d.\n\n", err);
        result = -6;
    }
    vk_pf_cp_close(handle);
    return result;
}

// Releases the buffers but not the structure itself, which stays the caller's and can be filled
// again.
int rsa_key_bytes_free(rsa_key_bytes *key)
{
    if (key == nullptr)
        return -1;
    for (rsa_key_byte_string *c : {&key->N, &key->e, &key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qP})
        free_component(*c);
    return 0;
}
