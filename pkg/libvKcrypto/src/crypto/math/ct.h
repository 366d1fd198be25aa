// Constant-time building blocks: masks made without branches, selection by a
// mask, and the one way a secret-derived value becomes public.
//
// Code that handles a secret decides nothing by it: a condition becomes a mask
// of all ones or all zeros, both outcomes are computed and the mask keeps one.
// A value that is public by design although it was computed from secrets (a
// verdict the caller receives anyway, a signature, a drawn candidate that is
// thrown away) passes through declassify() before a branch or an index uses
// it. With Valgrind's memcheck headers at hand that marks it as defined
// memory: the constant-time check runs the private-key operations with their
// secrets marked undefined, so memcheck reports exactly the branches and
// memory indices that depend on a secret that was never declared public.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef VK_HAVE_MEMCHECK
#include <valgrind/memcheck.h>
#endif

namespace ct {

// Hides v from the optimiser, so that a mask built from it is not turned back
// into a branch.
template <class T>
inline T barrier(T v)
{
    __asm__("" : "+r"(v));
    return v;
}

// All ones when the low bit of b is set, else zero.
template <class T>
inline T mask_of_bit(T b)
{
    return static_cast<T>(T{0} - (barrier(b) & 1));
}

template <class T>
inline T mask_nonzero(T v)
{
    constexpr int top = static_cast<int>(sizeof(T) * 8 - 1);
    return mask_of_bit(static_cast<T>((v | static_cast<T>(T{0} - v)) >> top));
}

template <class T>
inline T mask_zero(T v)
{
    return static_cast<T>(~mask_nonzero(v));
}

template <class T>
inline T mask_equal(T a, T b)
{
    return mask_zero(static_cast<T>(a ^ b));
}

// All ones when a < b (unsigned): the borrow of a - b.
template <class T>
inline T mask_less(T a, T b)
{
    constexpr int top = static_cast<int>(sizeof(T) * 8 - 1);
    T borrow = static_cast<T>((~a & b) | (~(a ^ b) & static_cast<T>(a - b)));
    return mask_of_bit(static_cast<T>(borrow >> top));
}

// a where mask is all ones, b where it is zero.
template <class T>
inline T select(T mask, T a, T b)
{
    return static_cast<T>((a & mask) | (b & ~mask));
}

// Declares the len bytes at p public from here on.
inline void declassify([[maybe_unused]] const void *p, [[maybe_unused]] size_t len)
{
#ifdef VK_HAVE_MEMCHECK
    VALGRIND_MAKE_MEM_DEFINED(p, len);
#endif
}

template <class T>
inline T declassified(T v)
{
    declassify(&v, sizeof v);
    return v;
}

}  // namespace ct
