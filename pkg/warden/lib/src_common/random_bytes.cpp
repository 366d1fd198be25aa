/*
 * Fills a caller's buffer from the provider's random source, refusing empty requests.
 */
#include "crypto_helpers.h"
#include "vkcrypto/provider.h"

int random_bytes(uint8_t *buf, uint32_t len)
{
    if (buf == nullptr || len == 0)
        return -1;
    return vk_pf_cp_rd_random(nullptr, buf, len);
}
