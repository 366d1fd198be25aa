#include "key_derivation.h"

#include <string.h>

#include "vkcrypto/digest.h"

namespace kernite {
namespace {

// Only the first six bytes of the built-in seven-byte label enter the hash.
constexpr unsigned char built_in_label[] = "qirbawz";
constexpr uint32_t built_in_label_used = 6;
constexpr unsigned char separator[4] = {0, 0, 0, 0};

}  // namespace

int derive_key_with_label(const uint8_t *key, uint32_t key_len, const uint8_t *label, uint32_t label_len,
                          uint8_t *out, uint32_t out_len)
{
    if (out_len != derived_key_size)
        return -1;
    psDigestContext_t ctx;
    psSha256Init(&ctx);
    psSha256Update(&ctx, key, key_len);
    psSha256Update(&ctx, separator, sizeof separator);
    psSha256Update(&ctx, built_in_label, built_in_label_used);
    psSha256Update(&ctx, label, label_len);
    psSha256Final(&ctx, out);
    ::explicit_bzero(&ctx, sizeof ctx);
    return 0;
}

}  // namespace kernite
