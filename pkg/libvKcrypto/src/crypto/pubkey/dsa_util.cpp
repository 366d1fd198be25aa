// DSA helpers: the digest by output size and random integers of a bit length.
#include "dsa_mpi.h"
#include "dsa_random.h"
#include "scoped.h"
#include "vkcrypto/core.h"
#include "vkcrypto/digest.h"
#include "vkcrypto/dsa.h"

using namespace pubkey_detail;

int32_t psDsaHashBySize(const unsigned char *data, uint32_t len, unsigned char *out, uint32_t size)
{
    psDigestContext_t ctx;
    switch (size) {
    case SHA224_HASH_SIZE:
        psSha224Init(&ctx);
        psSha224Update(&ctx, data, len);
        psSha224Final(&ctx, out);
        break;
    case SHA256_HASH_SIZE:
        psSha256Init(&ctx);
        psSha256Update(&ctx, data, len);
        psSha256Final(&ctx, out);
        break;
    case SHA384_HASH_SIZE:
        psSha384Init(&ctx);
        psSha384Update(&ctx, data, len);
        psSha384Final(&ctx, out);
        break;
    case SHA512_HASH_SIZE:
        psSha512Init(&ctx);
        psSha512Update(&ctx, data, len);
        psSha512Final(&ctx, out);
        break;
    // Any size not listed above selects SHA-1, so out must then hold SHA1_HASH_SIZE bytes.
    default:
        psSha1Init(&ctx);
        psSha1Update(&ctx, data, len);
        psSha1Final(&ctx, out);
        break;
    }
    // The context still holds hash state derived from the input, which may be secret.
    memset_s(&ctx, sizeof ctx, 0, sizeof ctx);
    return PS_SUCCESS;
}

namespace pubkey_detail {

int32_t dsa_random_octets(uint32_t bits, void *rng, unsigned char *out)
{
    int rc = psRandomBytes(rng, out, dsa_random_bytes(bits));
    // Clears the bits above the wanted length in the first, most significant byte: 225 bits take
    // 29 bytes and the mask is 1. Whole-byte lengths must skip this, because a shift by 0 gives
    // the mask 0 and would wipe the byte.
    if (rc == 0 && bits % 8 != 0)
        out[0] &= static_cast<unsigned char>((1u << (bits % 8)) - 1);
    return rc;
}

}  // namespace pubkey_detail

// The top bit is not forced, so X may be shorter than bits or even 0, and callers check the range
// themselves.
int32_t psDsaRandomBits(mbedtls_mpi *X, uint32_t bits, void *rng)
{
    uint32_t bytes = dsa_random_bytes(bits);
    WipedBytes draw(bytes);
    int rc = dsa_random_octets(bits, rng, draw.data());
    if (rc != 0)
        return rc;
    return mbedtls_mpi_read_binary(X, draw.data(), bytes) == 0 ? PS_SUCCESS : PS_MEM_FAIL;
}
