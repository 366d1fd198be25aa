// Construction, storage and release of big-integer records.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "pstm_internal.h"
#include "vkcrypto/core.h"

using namespace pstm_detail;

// The allocation is kept in a signed 16-bit field.
static constexpr uint32_t max_alloc = INT16_MAX;

// Zeroed memory matters here: later code writes only the digits it needs and counts on the others
// being zero.
static pstm_digit *alloc_digits(uint32_t count)
{
    return static_cast<pstm_digit *>(std::calloc(count, sizeof(pstm_digit)));
}

static void wipe_digits(pstm_digit *dp, int32_t count)
{
    if (dp != nullptr && count > 0)
        memset_s(dp, static_cast<size_t>(count) * sizeof(pstm_digit), 0,
                 static_cast<size_t>(count) * sizeof(pstm_digit));
}

// Any earlier digit array of a is overwritten without being freed, so a must be new or already
// cleared. A size over the limit returns before a is touched.
int32_t pstm_init_size(void *pool, pstm_t *a, uint32_t size)
{
    if (size > max_alloc)
        return PS_LIMIT_FAIL;
    if (size == 0)
        size = 1;  // every constructed record owns a digit array
    a->dp = alloc_digits(size);
    if (a->dp == nullptr) {
        psError("Memory allocation error in pstm_init_size\n");
        *a = pstm_t{};
        return PS_MEM_FAIL;
    }
    a->used = 0;
    a->alloc = static_cast<int16_t>(size);
    a->sign = PSTM_ZPOS;
    a->pool = pool;
    return PS_SUCCESS;
}

int32_t pstm_init(void *pool, pstm_t *a)
{
    a->dp = alloc_digits(PSTM_DEFAULT_DIGITS);
    if (a->dp == nullptr) {
        psError("Memory allocation error in pstm_init\n");
        *a = pstm_t{};
        return PS_MEM_FAIL;
    }
    a->used = 0;
    a->alloc = PSTM_DEFAULT_DIGITS;
    a->sign = PSTM_ZPOS;
    a->pool = pool;
    return PS_SUCCESS;
}

// The division rounds down, so one extra digit takes a partial one and another is spare: 5 bytes
// give 5 / 4 + 2 = 3 digits where 2 would do.
int32_t pstm_init_for_read_unsigned_bin(void *pool, pstm_t *a, uint32_t len)
{
    if (len > max_alloc * sizeof(pstm_digit))
        return PS_LIMIT_FAIL;
    return pstm_init_size(pool, a, len / sizeof(pstm_digit) + 2);
}

int32_t pstm_init_from(void *pool, pstm_t *a, const pstm_t *b, int toSqr)
{
    if (a == b)
        return PS_SUCCESS;
    uint32_t size = static_cast<uint32_t>(b->alloc);
    // A copy meant for squaring gets room for the double-length result. With used = 4 and alloc =
    // 8, 2 * 5 >= 8 holds and the size becomes 11; with alloc = 16 the size stays 16.
    if (toSqr && 2 * (b->used + 1) >= b->alloc)
        size = 2 * static_cast<uint32_t>(b->used) + 3;
    int32_t rc = pstm_init_size(pool, a, size);
    if (rc != PS_SUCCESS)
        return rc;
    std::memcpy(a->dp, b->dp, static_cast<size_t>(b->used) * sizeof(pstm_digit));
    a->used = b->used;
    a->sign = b->sign;
    return PS_SUCCESS;
}

// Never shrinks. The new array is obtained before the old one is given up, so a failure leaves a
// as it was. After a successful growth, pointers taken from a->dp earlier are dangling and must be
// read again.
int32_t pstm_grow(pstm_t *a, int32_t size)
{
    if (size <= a->alloc)
        return PS_SUCCESS;
    if (static_cast<uint32_t>(size) > max_alloc)
        return PS_LIMIT_FAIL;
    // A fresh array instead of realloc, so no copy of the digits is left behind.
    pstm_digit *grown = alloc_digits(static_cast<uint32_t>(size));
    if (grown == nullptr) {
        psError("Memory realloc failed in pstm_grow\n");
        return PS_MEM_FAIL;
    }
    if (a->dp != nullptr) {
        // The whole allocation is copied, not just the used digits, so working digits above used
        // survive.
        std::memcpy(grown, a->dp, static_cast<size_t>(a->alloc) * sizeof(pstm_digit));
        wipe_digits(a->dp, a->alloc);
        std::free(a->dp);
    }
    a->dp = grown;
    a->alloc = static_cast<int16_t>(size);
    return PS_SUCCESS;
}

// Clearing twice is harmless, because dp becomes NULL the first time. The wipe covers the full
// allocation, since digits above used may hold leftovers of earlier values.
void pstm_clear(pstm_t *a)
{
    if (a == nullptr || a->dp == nullptr)
        return;
    wipe_digits(a->dp, a->alloc);
    std::free(a->dp);
    a->dp = nullptr;
    a->used = 0;
    a->alloc = 0;
    a->sign = PSTM_ZPOS;
}

void pstm_clear_list(pstm_t *a, pstm_t *b, pstm_t *c, pstm_t *d, pstm_t *e, pstm_t *f, pstm_t *g, pstm_t *h)
{
    // The list ends at the first NULL, so records placed after a NULL are not cleared.
    for (pstm_t *x : {a, b, c, d, e, f, g, h}) {
        if (x == nullptr)
            return;
        pstm_clear(x);
    }
}

// Keeps the digit array for reuse but wipes all of it, which lets pstm_set_digit and
// pstm_set_power_of_two write a single digit afterwards.
void pstm_set_zero(pstm_t *a)
{
    wipe_digits(a->dp, a->alloc);
    a->used = 0;
    a->sign = PSTM_ZPOS;
}

void pstm_set_digit(pstm_t *a, pstm_digit d)
{
    pstm_set_zero(a);
    a->dp[0] = d;
    a->used = d != 0 ? 1 : 0;
}

// With 32-bit digits, bit = 70 sets bit 6 of digit 2 and gives used = 3. A negative bit yields
// zero and success. On a limit or memory failure a has already been set to zero.
int32_t pstm_set_power_of_two(pstm_t *a, int32_t bit)
{
    pstm_set_zero(a);
    if (bit < 0)
        return PS_SUCCESS;
    int32_t digit = bit / PSTM_DIGIT_BITS;
    if (digit >= PSTM_MAX_DIGITS)
        return PS_LIMIT_FAIL;
    int32_t rc = reserve(a, digit + 1);
    if (rc != PS_SUCCESS)
        return rc;
    a->dp[digit] = pstm_digit{1} << (bit % PSTM_DIGIT_BITS);
    a->used = static_cast<int16_t>(digit + 1);
    return PS_SUCCESS;
}

int32_t pstm_assign(const pstm_t *a, pstm_t *b)
{
    if (a == b)
        return PS_SUCCESS;
    int32_t rc = reserve(b, a->used);
    if (rc != PS_SUCCESS)
        return rc;
    std::memcpy(b->dp, a->dp, static_cast<size_t>(a->used) * sizeof(pstm_digit));
    // Digits of a longer old value are cleared, so that nothing stale stays above the new used.
    for (int32_t i = a->used; i < b->used; ++i)
        b->dp[i] = 0;
    b->used = a->used;
    b->sign = a->sign;
    return PS_SUCCESS;
}

// Exchanges the structures alone: digit arrays, sizes and pools change owner, no digit is copied
// and nothing can fail.
void pstm_swap(pstm_t *a, pstm_t *b)
{
    pstm_t t = *a;
    *a = *b;
    *b = t;
}

void pstm_trim(pstm_t *a)
{
    clamp(a);
}
