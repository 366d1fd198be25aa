/*
 * Draws random bytes in pieces of at most 1024, so 2500 bytes arrive as 1024, 1024 and 452,
 * stopping at the first short piece.
 */
#include "crypto/pubkey/rsa_random.h"

#include "vkcrypto/core.h"

namespace {
constexpr uint32_t max_request = 1024;  // the generator's limit per request
}

int32_t rsaRandomBytes(unsigned char *out, uint32_t len)
{
    while (len > 0) {
        const uint32_t piece = len < max_request ? len : max_request;
        if (psRandomFill(out, piece) != static_cast<int32_t>(piece))
            return PS_PLATFORM_FAIL;
        out += piece;
        len -= piece;
    }
    return PS_SUCCESS;
}
