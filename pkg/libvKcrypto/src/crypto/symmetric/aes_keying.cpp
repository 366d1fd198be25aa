// Drawing the AES mask from a short-lived generator, and keying an AES context
// with a fresh mask as the crypto provider does.
#include "vkcrypto/symmetric.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

int psMaskedAesRefreshMask(psMaskedAesContext *ctx)
{
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_entropy_init(&entropy);
    int rc = mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy,
                                   reinterpret_cast<const unsigned char *>(psMaskRngPersonalization),
                                   sizeof psMaskRngPersonalization - 1);
    if (rc == 0)
        rc = mbedtls_ctr_drbg_random(&drbg, ctx->mask, sizeof ctx->mask);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    return rc;
}

int psMaskedAesSetupKey(psMaskedAesContext *ctx, uint32_t direction, const uint8_t *key, uint32_t key_len)
{
    psMaskedAesInit(ctx);
    int rc = psMaskedAesRefreshMask(ctx);
    if (rc == 0) {
        // Checked in bytes first: key_len * 8 could wrap to a valid bit count.
        const bool valid_len = key_len == 16 || key_len == 24 || key_len == 32;
        if (!valid_len)
            rc = PS_AES_KEY_SIZE_FAIL;
        else if (direction == 1)
            rc = psMaskedAesSetKeyEnc(ctx, key, key_len * 8);
        else
            rc = psMaskedAesSetKeyDec(ctx, key, key_len * 8);
    }
    return rc == 0 ? 0 : rc + PS_AES_SETUP_OFFSET;
}
