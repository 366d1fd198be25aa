// A CTR_DRBG of its own for one operation (a public-key operation, the
// drawing of an AES mask), seeded from the entropy collector with the secure
// monitor's random words as a source.
#pragma once

#include <cstddef>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

namespace vkc::provider {

// Personalisation of the RSA key-generation generator: 22 printable characters.
inline constexpr char kKeygenPersonalization[] = "vKcrypto RSA keygen 01";
static_assert(sizeof kKeygenPersonalization == 23);

class Operation_generator {
public:
    // personalization: a NUL-terminated string.
    explicit Operation_generator(const char *personalization);
    ~Operation_generator();
    Operation_generator(const Operation_generator &) = delete;
    Operation_generator &operator=(const Operation_generator &) = delete;

    // False when seeding failed; the generator must then not be drawn from.
    bool ready() const { return seeding_ == 0; }
    // 0, or the negative mbed TLS code of the failed seeding.
    int seeding() const { return seeding_; }
    // The f_rng / p_rng pair of the mbed TLS calls.
    static int draw(void *self, unsigned char *out, size_t len);
    void *state() { return this; }

private:
    mbedtls_ctr_drbg_context drbg_;
    mbedtls_entropy_context entropy_;
    int seeding_;
};

}  // namespace vkc::provider
