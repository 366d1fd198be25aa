// Class 6: RSA key generation through mbed TLS.
#include <climits>

#include <mbedtls/rsa.h>

#include "core/provider_context.h"
#include "core/provider_generator.h"
#include "core/provider_numbers.h"

using namespace vkc::provider;

namespace {

// A number of the key, wiped and released at the end of the scope.
struct Scoped_mpi {
    mbedtls_mpi v;
    Scoped_mpi() { mbedtls_mpi_init(&v); }
    ~Scoped_mpi() { mbedtls_mpi_free(&v); }
    // Copying is barred because two owners would free the same memory.
    Scoped_mpi(const Scoped_mpi &) = delete;
    Scoped_mpi &operator=(const Scoped_mpi &) = delete;
};

struct Rsa_context {
    mbedtls_rsa_context rsa;
    Rsa_context() { mbedtls_rsa_init(&rsa, MBEDTLS_RSA_PKCS_V15, MBEDTLS_MD_NONE); }
    ~Rsa_context() { mbedtls_rsa_free(&rsa); }
    Rsa_context(const Rsa_context &) = delete;
    Rsa_context &operator=(const Rsa_context &) = delete;
};

// One result: the number, the caller's buffer, and a length that is the room on entry and the byte
// count afterwards.
struct Output {
    const mbedtls_mpi *value;
    uint8_t *out;
    uint32_t *len;
};

}  // namespace

// One table drives two passes, the first checking the buffers and the second writing them, so
// nothing reaches the caller until the whole key has been generated.
int vk_pf_cp_kg_rsa(vk_pf_cp_ctx *handle, uint32_t bits, uint32_t exponent, uint8_t *E, uint32_t *E_len,
                    uint8_t *N, uint32_t *N_len, uint8_t *D, uint32_t *D_len, uint8_t *P, uint32_t *P_len,
                    uint8_t *Q, uint32_t *Q_len, uint8_t *DP, uint32_t *DP_len, uint8_t *DQ, uint32_t *DQ_len,
                    uint8_t *QP, uint32_t *QP_len)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_KEYGEN);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    // Declared ahead of the table, which holds their addresses; they are filled only by the export
    // calls further down.
    Scoped_mpi n, e, p, q, dp, dq, qp, d;
    // Exported in this order; those before a failure stay written.
    const Output outputs[] = {{&n.v, N, N_len},    {&e.v, E, E_len},    {&p.v, P, P_len},
                              {&q.v, Q, Q_len},    {&dp.v, DP, DP_len}, {&dq.v, DQ, DQ_len},
                              {&qp.v, QP, QP_len}, {&d.v, D, D_len}};
    if (h->alg != VK_PF_CP_KG_RSA && h->alg != VK_PF_CP_KG_RSA_ALT)
        return VK_PF_CP_REFUSED;
    // All the outputs are mandatory, and a missing one is refused before the costly key
    // generation.
    for (const Output &o : outputs) {
        if (o.out == nullptr || o.len == nullptr)
            return VK_PF_CP_REFUSED;
    }
    // A larger exponent would not survive the cast to int below; bits is held to the same limit.
    if (bits > INT_MAX || exponent > INT_MAX)
        return VK_PF_CP_REFUSED;
    Operation_generator generator(kKeygenPersonalization);
    Rsa_context ctx;
    // The chain stops at the first failure, so no key is drawn from an unseeded generator and no
    // number is read from a key that was not made.
    if (!generator.ready() ||
        mbedtls_rsa_gen_key(&ctx.rsa, Operation_generator::draw, generator.state(), bits,
                            static_cast<int>(exponent)) != 0 ||
        mbedtls_rsa_export(&ctx.rsa, &n.v, &p.v, &q.v, &d.v, &e.v) != 0 ||
        mbedtls_rsa_export_crt(&ctx.rsa, &dp.v, &dq.v, &qp.v) != 0)
        return VK_PF_CP_REFUSED;
    // Leading zeros are dropped, so a value with a zero top byte comes out shorter than its usual
    // size and the caller must use the returned length.
    for (const Output &o : outputs) {
        if (!export_mpi(o.value, o.out, o.len))
            return VK_PF_CP_REFUSED;
    }
    return VK_PF_CP_OK;
}
