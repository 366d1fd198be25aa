// One RSA operation of the provider: the key loaded from byte strings into an
// mbed TLS context, with a generator of its own for padding, salts and
// blinding. Both exist for the one call only.
#pragma once

#include <cstdint>

#include <mbedtls/md.h>
#include <mbedtls/rsa.h>

#include "core/provider_context.h"
#include "core/provider_generator.h"
#include "core/provider_numbers.h"

namespace vkc::provider {

// A number as given by the caller; absent when bytes is NULL or len is 0.
struct Key_bytes {
    const uint8_t *bytes = nullptr;
    uint32_t len = 0;
    bool given() const { return vkc::provider::given(bytes, len); }
};

// N and E are always needed; a private key adds D or all five CRT values.
struct Rsa_key_bytes {
    Key_bytes N, E, D, P, Q, DP, DQ, QP;
};

Rsa_key_bytes rsa_public_key(const uint8_t *N, uint32_t N_len, const uint8_t *E, uint32_t E_len);
Rsa_key_bytes rsa_private_key(const uint8_t *N, uint32_t N_len, const uint8_t *E, uint32_t E_len,
                              const uint8_t *D, uint32_t D_len);
Rsa_key_bytes rsa_crt_key(const uint8_t *N, uint32_t N_len, const uint8_t *E, uint32_t E_len,
                          const uint8_t *P, uint32_t P_len, const uint8_t *Q, uint32_t Q_len,
                          const uint8_t *DP, uint32_t DP_len, const uint8_t *DQ, uint32_t DQ_len,
                          const uint8_t *QP, uint32_t QP_len);

class Rsa_operation {
public:
    Rsa_operation(const Rsa_key_bytes &key, bool private_key);
    ~Rsa_operation();
    Rsa_operation(const Rsa_operation &) = delete;
    Rsa_operation &operator=(const Rsa_operation &) = delete;

    // False when the key or the generator could not be set up (-2 to the caller).
    bool ready() const { return ready_; }
    mbedtls_rsa_context *rsa() { return &rsa_; }
    uint32_t modulus_len() const { return static_cast<uint32_t>(rsa_.len); }
    using Rng = int (*)(void *, unsigned char *, size_t);
    Rng rng() const { return Operation_generator::draw; }
    void *rng_state() { return generator_.state(); }

private:
    bool load(const Rsa_key_bytes &key, bool private_key);

    mbedtls_rsa_context rsa_;
    Operation_generator generator_;
    bool ready_;
};

// A class 5 call on an RSA key: BAD_HANDLE for a handle of another class,
// REFUSED when the key cannot be loaded, else what run(op, alg) returns for
// the handle's algorithm id.
template <class Run>
int run_rsa(vk_pf_cp_ctx *handle, const Rsa_key_bytes &key, bool private_key, Run run)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_PUBKEY);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    Rsa_operation op(key, private_key);
    if (!op.ready())
        return VK_PF_CP_REFUSED;
    return run(op, h->alg);
}

// The digest of an RSA padding id (0x5002 to 0x5011) and its size.
struct Rsa_digest {
    mbedtls_md_type_t type;
    uint32_t size;
};
Rsa_digest rsa_digest(uint32_t alg);

}  // namespace vkc::provider
