/*
 * Derives a key from a password with PBKDF2 over HMAC-SHA-1. The password is absorbed once into an
 * inner and an outer hash state, and each MAC then starts from copies of these. Output is made in
 * 20-byte blocks, each the XOR of a chain of MACs, and the secrets on the stack are wiped at the
 * end.
 */
#include "vkcrypto/pbkdf2.h"

#include <cstring>

#include "hmac_core.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"

namespace {

using vkc::kSha1;

// HMAC-SHA-1 from the keyed inner and outer hash states, which are set up once
// per derivation instead of once per iteration.
struct Keyed_sha1 {
    psDigestContext_t inner;
    psDigestContext_t outer;

    void mac(const unsigned char *a, uint32_t aLen, const unsigned char *b, uint32_t bLen,
             unsigned char *out) const
    {
        // Works on a copy because final clears the context it is given.
        psDigestContext_t c = inner;
        kSha1.update(&c, a, aLen);
        kSha1.update(&c, b, bLen);
        kSha1.final(&c, out);
        c = outer;
        kSha1.update(&c, out, SHA1_HASH_SIZE);
        kSha1.final(&c, out);
    }
};

}  // namespace

int32_t pkcs5Pbkdf2Sha1(const unsigned char *password, uint32_t passwordLen, const unsigned char *salt,
                        uint32_t saltLen, int32_t rounds, unsigned char *key, uint32_t keyLen)
{
    if (!psAssert(password && salt && key && keyLen) || !psAssert(rounds >= 1))
        return PS_ARG_FAIL;

    psHmacContext_t hmac;
    vkc::hmac_init(&hmac, kSha1, password, passwordLen);
    Keyed_sha1 keyed;
    keyed.inner = hmac.u;
    kSha1.init(&keyed.outer);
    // hmac_init leaves the outer padded key in hmac.pad, which is just what the outer state has to
    // absorb.
    kSha1.update(&keyed.outer, hmac.pad, kSha1.block_size);

    unsigned char u[SHA1_HASH_SIZE];
    unsigned char t[SHA1_HASH_SIZE];
    uint32_t done = 0;
    // Blocks count from 1. A keyLen of 50 takes three blocks, giving 20, 20 and 10 bytes.
    for (uint32_t block = 1; done < keyLen; ++block) {
        unsigned char counter[4];
        vkbytes::store_be32(counter, block);
        keyed.mac(salt, saltLen, counter, sizeof counter, u);
        std::memcpy(t, u, sizeof t);
        for (int32_t r = 1; r < rounds; ++r) {
            // Input and output may be the same buffer, since mac absorbs u before it writes to it.
            // With rounds = 1 this loop does not run.
            keyed.mac(u, sizeof u, nullptr, 0, u);
            for (unsigned i = 0; i < sizeof t; ++i)
                t[i] ^= u[i];
        }
        const uint32_t take = keyLen - done < SHA1_HASH_SIZE ? keyLen - done : SHA1_HASH_SIZE;
        std::memcpy(key + done, t, take);
        done += take;
    }
    memset_s(&hmac, sizeof hmac, 0, sizeof hmac);
    memset_s(&keyed, sizeof keyed, 0, sizeof keyed);
    memset_s(u, sizeof u, 0, sizeof u);
    memset_s(t, sizeof t, 0, sizeof t);
    return PS_SUCCESS;
}
