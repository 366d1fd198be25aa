// Helpers shared by the big-integer sources: scoped temporaries and scratch
// buffers that clear themselves on every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "limbs.h"
#include "vkcrypto/core.h"
#include "vkcrypto/errors.h"
#include "vkcrypto/pstm.h"

namespace pstm_detail {

// Drops leading zero digits; a zero value becomes non-negative.
inline void clamp(pstm_t *a)
{
    while (a->used > 0 && a->dp[a->used - 1] == 0)
        --a->used;
    if (a->used == 0)
        a->sign = PSTM_ZPOS;
}

// Makes room for `digits` digits (working room may pass the value limit).
inline int32_t reserve(pstm_t *a, int32_t digits)
{
    return digits > a->alloc ? pstm_grow(a, digits) : PS_SUCCESS;
}

// Ends an operation that wrote `used` digits into c, which held `oldUsed`
// before: clears the stale digits above, clamps, and refuses a value beyond
// the record limit (a carry is never dropped).
inline int32_t finish(pstm_t *c, int32_t used, int32_t oldUsed)
{
    for (int32_t i = used; i < oldUsed; ++i)
        c->dp[i] = 0;
    c->used = static_cast<int16_t>(used);
    clamp(c);
    return c->used > PSTM_MAX_DIGITS ? PS_LIMIT_FAIL : PS_SUCCESS;
}

// c = the value of `digits` digits at src with `sign`.
inline int32_t store_digits(const pstm_digit *src, int32_t digits, int16_t sign, pstm_t *c)
{
    int32_t oldUsed = c->used;
    int32_t rc = reserve(c, digits);
    if (rc != PS_SUCCESS)
        return rc;
    for (int32_t i = 0; i < digits; ++i)
        c->dp[i] = src[i];
    c->sign = sign;
    return finish(c, digits, oldUsed);
}

// c = the value of nl limbs at src with `sign`.
template <class L>
int32_t store_limbs(const L *src, int nl, int16_t sign, pstm_t *c)
{
    int32_t digits = nl * static_cast<int32_t>(sizeof(L) / sizeof(pstm_digit));
    int32_t oldUsed = c->used;
    int32_t rc = reserve(c, digits);
    if (rc != PS_SUCCESS)
        return rc;
    unpack_digits(src, nl, c->dp);
    c->sign = sign;
    return finish(c, digits, oldUsed);
}

// A record constructed on demand and cleared when the scope ends.
struct Temp {
    pstm_t v{};
    Temp() = default;
    Temp(const Temp &) = delete;
    Temp &operator=(const Temp &) = delete;
    ~Temp() { pstm_clear(&v); }
};

// A zeroed heap array that is wiped and freed at the end of its scope; get()
// is NULL when the allocation failed.
template <class T>
class Wiped {
public:
    explicit Wiped(size_t count)
        : p_(count != 0 ? static_cast<T *>(std::calloc(count, sizeof(T))) : nullptr),
          bytes_(count * sizeof(T))
    {}
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;
    ~Wiped()
    {
        if (p_ != nullptr) {
            memset_s(p_, bytes_, 0, bytes_);
            std::free(p_);
        }
    }
    T *get() const { return p_; }

private:
    T *p_;
    size_t bytes_;
};

// Operands of up to this many wide limbs (2048 bits on a 64-bit host) are
// multiplied and reduced in wide limbs on the stack.
inline constexpr int kStackLimbs = 32;

// Wide limbs on the stack; the first `count` are wiped at the end of the scope.
class StackLimbs {
public:
    explicit StackLimbs(int count) : count_(count) {}
    StackLimbs(const StackLimbs &) = delete;
    StackLimbs &operator=(const StackLimbs &) = delete;
    ~StackLimbs() { memset_s(v_, sizeof v_, 0, static_cast<size_t>(count_) * sizeof(FastLimb)); }
    FastLimb *get() { return v_; }

private:
    FastLimb v_[4 * kStackLimbs];
    int count_;
};

// Zeroed working digits: the caller's buffer when it holds `digits` digits,
// else a private wiped allocation.
class Scratch {
public:
    Scratch(pstm_digit *caller, uint32_t callerBytes, uint32_t digits)
        : useCaller_(caller != nullptr && callerBytes >= static_cast<size_t>(digits) * sizeof(pstm_digit)),
          owned_(useCaller_ ? 0 : digits), buf_(useCaller_ ? caller : owned_.get())
    {
        if (useCaller_) {
            size_t bytes = static_cast<size_t>(digits) * sizeof(pstm_digit);
            memset_s(buf_, bytes, 0, bytes);
        }
    }
    pstm_digit *get() const { return buf_; }

private:
    bool useCaller_;
    Wiped<pstm_digit> owned_;
    pstm_digit *buf_;
};

}  // namespace pstm_detail
