// The library-wide random generator: an mbed TLS CTR_DRBG fed by the entropy
// collector, with the secure monitor's random words as entropy source.
#include "vkcrypto/core.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <mutex>

namespace {

constexpr size_t kEntropyThreshold = 32;

// The global generator. `initialised` says the contexts hold resources to free;
// `seeded` says a seeding succeeded, and only then is the generator drawn from.
struct Global_generator {
    std::mutex lock;
    bool initialised = false;
    bool seeded = false;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_context entropy;
};

Global_generator &global()
{
    static Global_generator generator;
    return generator;
}

void release(Global_generator &g)
{
    if (g.initialised) {
        mbedtls_ctr_drbg_free(&g.drbg);
        mbedtls_entropy_free(&g.entropy);
    }
    g.initialised = false;
    g.seeded = false;
}

// Seeds the generator from scratch; the caller holds the lock.
int seed(Global_generator &g)
{
    release(g);
    mbedtls_ctr_drbg_init(&g.drbg);
    mbedtls_entropy_init(&g.entropy);
    g.initialised = true;
    int rc = mbedtls_entropy_add_source(&g.entropy, psHardwarePoll, nullptr, kEntropyThreshold,
                                        MBEDTLS_ENTROPY_SOURCE_STRONG);
    if (rc == 0)
        rc = mbedtls_ctr_drbg_seed(&g.drbg, mbedtls_entropy_func, &g.entropy, nullptr, 0);
    if (rc != 0)
        release(g);
    else
        g.seeded = true;
    return rc;
}

}  // namespace

int32_t psGlobalRngInit(void)
{
    Global_generator &g = global();
    std::lock_guard<std::mutex> hold(g.lock);
    return seed(g);
}

int psRandomBytes(void *ctx, unsigned char *out, size_t len)
{
    if (!psAssert(out != NULL || len == 0))
        return PS_ARG_FAIL;
    if (ctx != nullptr)
        return mbedtls_ctr_drbg_random(ctx, out, len);
    Global_generator &g = global();
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.seeded) {
        const int rc = seed(g);
        if (rc != 0)
            return rc;
    }
    return mbedtls_ctr_drbg_random(&g.drbg, out, len);
}

int32_t psRandomFill(unsigned char *out, unsigned len)
{
    const int rc = psRandomBytes(nullptr, out, len);
    return rc == 0 ? static_cast<int32_t>(len) : rc;
}
