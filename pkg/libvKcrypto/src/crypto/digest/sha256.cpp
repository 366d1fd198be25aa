// SHA-256 and SHA-224 (FIPS 180-4).
#include "vkcrypto/digest.h"

#include "md_buffer.h"
#include "sha2.h"

namespace {

// The parameters of the SHA-2 compression (sha2.h).
struct Params {
    using Word = uint32_t;
    // The Sha2 template in sha2.h takes its word type, round count, constants and rotation amounts
    // from here, so kK must hold one constant for each of the kRounds rounds.
    static constexpr unsigned kRounds = 64;
    static constexpr uint32_t kK[kRounds] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
    };
    // In FIPS 180-4 the two Sum functions XOR three rotations, while the two Sigma functions XOR
    // two rotations and a plain shift. The last number in kSigma0 and kSigma1 is therefore a shift
    // count, and the order of the three matters there.
    static constexpr int kSum0[3] = {2, 13, 22};
    static constexpr int kSum1[3] = {6, 11, 25};
    static constexpr int kSigma0[3] = {7, 18, 3};
    static constexpr int kSigma1[3] = {17, 19, 10};
};

constexpr uint32_t kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t kSha224Init[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                     0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

// SHA-224 works in this same context member, so the two variants differ only in their initial
// state and in the digest length given at the end.
constexpr auto kContext = &psDigestContext_t::sha256;
constexpr auto compress = vkc::Sha2<Params>::compress;

}  // namespace

void psSha256Init(psDigestContext_t *ctx)
{
    vkc::md_start<kContext>(ctx, kSha256Init);
}

void psSha224Init(psDigestContext_t *ctx)
{
    vkc::md_start<kContext>(ctx, kSha224Init);
}

void psSha256Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len)
{
    vkc::md_update<kContext>(ctx, data, len, compress);
}

void psSha224Update(psDigestContext_t *ctx, const unsigned char *data, uint32_t len)
{
    // Buffering, counting and compression are the same for both variants, so SHA-224 input takes
    // the SHA-256 path.
    psSha256Update(ctx, data, len);
}

int32_t psSha256Final(psDigestContext_t *ctx, unsigned char *out)
{
    // Init and Final must be of the same variant: a context begun with kSha224Init and finished
    // here would give a full-length result that is neither digest.
    return vkc::md_final<kContext, 8, true>(ctx, out, SHA256_HASH_SIZE, compress);
}

// SHA-224's digest is the first seven of the eight state words.
int32_t psSha224Final(psDigestContext_t *ctx, unsigned char *out)
{
    return vkc::md_final<kContext, 8, true>(ctx, out, SHA224_HASH_SIZE, compress);
}
