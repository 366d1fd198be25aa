// Drawing the AES mask from a short-lived generator seeded through the
// secure monitor, and keying an AES context with a fresh mask as the crypto
// provider does.
#include "vkcrypto/symmetric.h"

#include "core/provider_generator.h"

int psMaskedAesRefreshMask(psMaskedAesContext *ctx)
{
    vkc::provider::Operation_generator generator(psMaskRngPersonalization);
    if (!generator.ready())
        return generator.seeding();
    return vkc::provider::Operation_generator::draw(generator.state(), ctx->mask, sizeof ctx->mask);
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
