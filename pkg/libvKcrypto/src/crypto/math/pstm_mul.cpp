// Comba multiplication and squaring of big integers. Operands that fit the
// stack buffer are packed into wide limbs first, which needs fewer products.
#include "limbs.h"
#include "pstm_internal.h"

using namespace pstm_detail;

// The product is built in a separate buffer and c is written last, so c may be a or b. Both paths
// end in finish(), which clamps the product and returns PS_LIMIT_FAIL when it has too many digits.
int32_t pstm_product(void *, const pstm_t *a, const pstm_t *b, pstm_t *c, pstm_digit *scratch,
                     uint32_t scratchLen)
{
    if (a->used == 0 || b->used == 0) {
        pstm_set_zero(c);
        return PS_SUCCESS;
    }
    const int16_t sign = static_cast<int16_t>(a->sign ^ b->sign);
    const int la = limbs_for_digits<FastLimb>(a->used), lb = limbs_for_digits<FastLimb>(b->used);
    if (la <= kStackLimbs && lb <= kStackLimbs) {
        // The operands take la + lb limbs and the product as many again. With both at the limit of
        // 32 that is 128, exactly the 4 * kStackLimbs the buffer holds.
        StackLimbs buf(2 * (la + lb));
        FastLimb *pa = buf.get(), *pb = pa + la, *pr = pb + lb;
        pack_digits(a->dp, a->used, pa, la);
        pack_digits(b->dp, b->used, pb, lb);
        mul_limbs(pa, la, pb, lb, pr);
        return store_limbs(pr, la + lb, sign, c);
    }
    // A product never needs more digits than its operands have together; if the top one stays
    // zero, the clamp drops it.
    int32_t digits = a->used + b->used;
    Scratch work(scratch, scratchLen, static_cast<uint32_t>(digits));
    if (work.get() == nullptr)
        return PS_MEM_FAIL;
    mul_limbs(a->dp, a->used, b->dp, b->used, work.get());
    return store_digits(work.get(), digits, sign, c);
}

// Squaring needs one operand only, and the result is non-negative whatever the sign of a. b may be
// a, as the digits are read before b is written.
int32_t pstm_square(void *, const pstm_t *a, pstm_t *b, pstm_digit *scratch, uint32_t scratchLen)
{
    if (a->used == 0) {
        pstm_set_zero(b);
        return PS_SUCCESS;
    }
    const int la = limbs_for_digits<FastLimb>(a->used);
    if (la <= kStackLimbs) {
        // One part holds the operand and two hold the square, at most 96 of the 128 limbs.
        StackLimbs buf(3 * la);
        FastLimb *pa = buf.get(), *pr = pa + la;
        pack_digits(a->dp, a->used, pa, la);
        sqr_limbs(pa, la, pr);
        return store_limbs(pr, 2 * la, PSTM_ZPOS, b);
    }
    int32_t digits = 2 * a->used;
    Scratch work(scratch, scratchLen, static_cast<uint32_t>(digits));
    if (work.get() == nullptr)
        return PS_MEM_FAIL;
    sqr_limbs(a->dp, a->used, work.get());
    return store_digits(work.get(), digits, PSTM_ZPOS, b);
}
