// DH key-pair generation.
#include <algorithm>
#include <cstdlib>

#include "crypto/math/montgomery.h"
#include "crypto/math/secret_limbs.h"
#include "padded_int.h"
#include "scoped.h"
#include "vkcrypto/core.h"
#include "vkcrypto/dh.h"

using namespace pubkey_detail;

namespace {

using pstm_detail::Limb;

// Bounds the retries, so a generator that keeps giving values out of range ends in an error and
// not in an endless loop.
constexpr int max_draws = 1000;

// Limbs that hold `bytes` bytes.
int limbs_for_bytes(uint32_t bytes)
{
    // Rounds up: 20 bytes in 8-byte limbs give (20 + 7) / 8 = 3.
    return static_cast<int>((bytes + sizeof(Limb) - 1) / sizeof(Limb));
}

// x in [2, bound] from draws of drawLen bytes, forced to exactly xBits bits
// when xBits is not 0, into `width` limbs (which hold the bound too). Which
// draw is kept tells nothing about it. The draw buffer is wiped before it is
// freed.
int32_t draw_private(uint32_t drawLen, uint32_t xBits, const pstm_t *bound, Limb *x, int width)
{
    auto *draw = static_cast<unsigned char *>(std::malloc(drawLen));
    pstm_detail::Wiped<Limb> limit(static_cast<size_t>(width));
    if (draw == nullptr || limit.get() == nullptr) {
        std::free(draw);
        psError("malloc error in psDhMakeKey\n");
        return PS_MEM_FAIL;
    }
    pstm_detail::load_limbs(bound, limit.get(), width);
    const Limb two[1] = {2};
    // This code stands when all the draws are rejected.
    int32_t rc = PS_PLATFORM_FAIL;
    for (int i = 0; i < max_draws; ++i) {
        int32_t got = psRandomFill(draw, drawLen);
        // A short fill counts as a failure as well, since the rest of the buffer would not be
        // random. A negative code is passed on as it is.
        if (got != static_cast<int32_t>(drawLen)) {
            rc = got < 0 ? got : PS_PLATFORM_FAIL;
            break;
        }
        if (xBits != 0) {
            // The first byte takes the bits left over from the whole bytes. For xBits = 225,
            // drawLen is 29 and topBits is 1, so the byte becomes 1. For xBits = 224, drawLen is
            // 28 and topBits is 8, so the mask keeps the whole byte and bit 7 is set.
            unsigned topBits = xBits - 8 * (drawLen - 1);  // 1 to 8
            draw[0] &= static_cast<unsigned char>((1u << topBits) - 1);
            draw[0] |= static_cast<unsigned char>(1u << (topBits - 1));
        }
        pstm_detail::bytes_to_limbs(draw, drawLen, x, width);
        // x is below 2 only when its lowest limb is below 2 and the higher limbs are all zero.
        const Limb small = pstm_detail::less_mask(x, two, 1) & pstm_detail::zero_mask(x + 1, width - 1);
        // The test is bound < x, so x equal to the bound is accepted.
        const Limb above = pstm_detail::less_mask(limit.get(), x, width);
        // Both masks are joined before the branch, so it shows only that a draw was rejected, not
        // which end of the range it missed.
        if (ct::declassified(static_cast<Limb>(~(small | above))) != 0) {
            rc = PS_SUCCESS;
            break;
        }
    }
    memset_s(draw, drawLen, 0, drawLen);
    std::free(draw);
    return rc;
}

// The key pair for the group (p, g) with subgroup order q (NULL when unknown).
int32_t make_key(void *pool, uint32_t size, const pstm_t *p, const pstm_t *g, const pstm_t *q, uint32_t xBits,
                 psDhKey_t *key)
{
    if (key == nullptr || size == 0 || xBits > 8 * size)
        return PS_ARG_FAIL;
    // The largest private value: q - 2 with the subgroup order, else p - 2.
    ScopedInt bound;
    int32_t rc = pstm_init(pool, &bound.v);
    if (rc == PS_SUCCESS)
        rc = pstm_minus_digit(pool, q != nullptr ? q : p, 2, &bound.v);
    if (rc != PS_SUCCESS)
        return rc;
    // A bound below 2 leaves the range [2, bound] empty. An xBits longer than the bound would put
    // every draw above it: p = 23 without q gives the bound 21 of 5 bits, and a forced 6-bit x is
    // at least 32.
    if (bound.v.sign != PSTM_ZPOS || pstm_compare_digit(&bound.v, 2) < 0 ||
        xBits > static_cast<uint32_t>(pstm_bit_length(&bound.v)))
        return PS_ARG_FAIL;
    // Without xBits the draw has size bytes, so size should match the byte length of the bound.
    // One byte more and at most about 1 draw in 256 is accepted.
    const uint32_t drawLen = xBits != 0 ? (xBits + 7) / 8 : size;
    // The wider of the draw and the bound, so the range check compares whole values.
    const int width = std::max(limbs_for_bytes(drawLen), pstm_detail::limbs_of(&bound.v));
    const int n = std::max(pstm_detail::limbs_of(p), 1);
    pstm_detail::Wiped<Limb> buf(static_cast<size_t>(width + n));
    if (buf.get() == nullptr)
        return PS_MEM_FAIL;
    Limb *x = buf.get(), *y = x + width;
    // Starts zeroed, and key is written only after the last step. A failure can therefore clear
    // made at any stage and leaves the caller's key as it was.
    psDhKey_t made{};
    made.type = PS_DH_PRIVATE;
    rc = pstm_init_for_read_unsigned_bin(pool, &made.priv, drawLen);
    if (rc == PS_SUCCESS)
        rc = draw_private(drawLen, xBits, &bound.v, x, width);
    if (rc == PS_SUCCESS)
        rc = pstm_detail::store_secret(x, width, &made.priv);
    if (rc == PS_SUCCESS)
        rc = pstm_init(pool, &made.pub);
    // The exponent length passed is that of the draw, 8 * drawLen, and not the real bit length of
    // x, which is secret.
    if (rc == PS_SUCCESS)
        rc = pstm_detail::pow_mod_secret(g, x, width, static_cast<int>(8 * drawLen), p, y);
    if (rc == PS_SUCCESS)
        rc = pstm_detail::store_public(y, n, &made.pub);
    if (rc != PS_SUCCESS) {
        psDhClearKey(&made);
        return rc;
    }
    // The stored size is the byte length of p, whatever size was passed in. Export pads the public
    // value to it.
    made.size = pstm_unsigned_bin_size(p);
    *key = made;
    return PS_SUCCESS;
}

}  // namespace

int32_t psDhMakeKeyEx(void *pool, uint32_t size, const unsigned char *p, uint32_t pLen,
                      const unsigned char *g, uint32_t gLen, const unsigned char *q, uint32_t qLen,
                      uint32_t xBits, psDhKey_t *key, void *)
{
    if (key == nullptr || p == nullptr || g == nullptr)
        return PS_ARG_FAIL;
    ScopedInt pInt, gInt, qInt;
    // A q of zero length counts as unknown, and the private value is then bounded by p - 2.
    bool withQ = q != nullptr && qLen > 0;
    int32_t rc = read_new_int(pool, p, pLen, &pInt.v);
    if (rc == PS_SUCCESS)
        rc = read_new_int(pool, g, gLen, &gInt.v);
    if (rc == PS_SUCCESS && withQ)
        rc = read_new_int(pool, q, qLen, &qInt.v);
    if (rc != PS_SUCCESS)
        return rc;
    return make_key(pool, size, &pInt.v, &gInt.v, withQ ? &qInt.v : nullptr, xBits, key);
}

int32_t psDhMakeKey(void *pool, uint32_t size, const pstm_t *p, const pstm_t *g, psDhKey_t *key, void *)
{
    if (p == nullptr || g == nullptr)
        return PS_ARG_FAIL;
    // With no q and xBits 0, x is drawn from [2, p - 2] with no bit length forced.
    return make_key(pool, size, p, g, nullptr, 0, key);
}

int32_t psDhMakeKeyBin(void *pool, uint32_t size, const unsigned char *p, uint32_t pLen,
                       const unsigned char *g, uint32_t gLen, psDhKey_t *key, void *userData)
{
    if (p == nullptr || g == nullptr)
        return PS_ARG_FAIL;
    ScopedInt pInt, gInt;
    int32_t rc = read_new_int(pool, p, pLen, &pInt.v);
    if (rc == PS_SUCCESS)
        rc = read_new_int(pool, g, gLen, &gInt.v);
    if (rc != PS_SUCCESS)
        return rc;
    // A null key is not caught until make_key, after p and g have been read.
    return psDhMakeKey(pool, size, &pInt.v, &gInt.v, key, userData);
}
