// Comparisons of big integers.
#include "limbs.h"
#include "pstm_internal.h"

using namespace pstm_detail;

int32_t pstm_compare_abs(const pstm_t *a, const pstm_t *b)
{
    // Relies on used counting no leading zero digits; otherwise a longer but smaller value would
    // win.
    if (a->used != b->used)
        return a->used > b->used ? 1 : -1;
    return compare_limbs(a->dp, b->dp, a->used);
}

int32_t pstm_compare(const pstm_t *a, const pstm_t *b)
{
    if (a->sign != b->sign)
        return a->sign == PSTM_NEG ? -1 : 1;
    // Of two negatives the one with the larger magnitude is smaller, so the operands swap: -5
    // against -3 compares 3 with 5, giving -1.
    return a->sign == PSTM_NEG ? pstm_compare_abs(b, a) : pstm_compare_abs(a, b);
}

int32_t pstm_compare_digit(const pstm_t *a, pstm_digit d)
{
    if (a->sign == PSTM_NEG)
        return -1;
    if (a->used > 1)
        return 1;
    pstm_digit v = a->used == 0 ? 0 : a->dp[0];
    return v == d ? 0 : (v > d ? 1 : -1);
}
