/*
 * Seeds a private CTR_DRBG in the constructor, keeps the outcome in seeding_, and hands out bytes
 * through draw, which takes the object's own address as its state pointer.
 */
#include "core/provider_generator.h"

#include <cstring>

#include "vkcrypto/core.h"

namespace vkc::provider {

namespace {

constexpr size_t kEntropyThreshold = 32;

}  // namespace

Operation_generator::Operation_generator(const char *personalization)
{
    // Both contexts are initialised before a step that can fail, so the destructor can free them
    // even when seeding_ holds an error.
    mbedtls_ctr_drbg_init(&drbg_);
    mbedtls_entropy_init(&entropy_);
    seeding_ = mbedtls_entropy_add_source(&entropy_, psHardwarePoll, nullptr, kEntropyThreshold,
                                          MBEDTLS_ENTROPY_SOURCE_STRONG);
    if (seeding_ == 0)
        seeding_ = mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_,
                                         reinterpret_cast<const unsigned char *>(personalization),
                                         std::strlen(personalization));
}

Operation_generator::~Operation_generator()
{
    mbedtls_ctr_drbg_free(&drbg_);
    mbedtls_entropy_free(&entropy_);
}

int Operation_generator::draw(void *self, unsigned char *out, size_t len)
{
    auto *g = static_cast<Operation_generator *>(self);
    // A failed seeding surfaces as an error of the mbed TLS call that draws.
    if (!g->ready())
        return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
    return mbedtls_ctr_drbg_random(&g->drbg_, out, len);
}

}  // namespace vkc::provider
