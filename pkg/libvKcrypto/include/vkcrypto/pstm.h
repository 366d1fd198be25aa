// Multi-precision integers of the crypto library: a sign and a heap array of
// 32-bit digits, least significant first. Results: 0 success, -8 out of memory,
// -9 limit or domain failure, -6 even modulus for Montgomery arithmetic,
// -1 no inverse exists.
#pragma once

#include <cstdint>

typedef uint32_t pstm_digit;

// Largest value a record may hold, in digits (131072 bits).
constexpr int32_t PSTM_MAX_DIGITS = 4096;
// Digits allocated by pstm_init.
constexpr int32_t PSTM_DEFAULT_DIGITS = 64;
constexpr int32_t PSTM_DIGIT_BITS = 32;

struct pstm_t {
    int16_t used;    // digits in use, 0 for the value zero
    int16_t alloc;   // digits allocated
    int16_t sign;    // 0 non-negative, 1 negative; zero is never negative
    pstm_digit *dp;  // digit array, owned by the record
    void *pool;      // kept from construction, never used for allocation
};

constexpr int16_t PSTM_ZPOS = 0;
constexpr int16_t PSTM_NEG = 1;

// Construction, storage and release.
int32_t pstm_init(void *pool, pstm_t *a);
int32_t pstm_init_size(void *pool, pstm_t *a, uint32_t size);
int32_t pstm_init_for_read_unsigned_bin(void *pool, pstm_t *a, uint32_t len);
int32_t pstm_init_from(void *pool, pstm_t *a, const pstm_t *b, int toSqr);
int32_t pstm_grow(pstm_t *a, int32_t size);
void pstm_clear(pstm_t *a);
void pstm_clear_list(pstm_t *a, pstm_t *b = nullptr, pstm_t *c = nullptr, pstm_t *d = nullptr,
                     pstm_t *e = nullptr, pstm_t *f = nullptr, pstm_t *g = nullptr, pstm_t *h = nullptr);
void pstm_set_zero(pstm_t *a);
void pstm_set_digit(pstm_t *a, pstm_digit d);
int32_t pstm_set_power_of_two(pstm_t *a, int32_t bit);
// b becomes a copy of a.
int32_t pstm_assign(const pstm_t *a, pstm_t *b);
void pstm_swap(pstm_t *a, pstm_t *b);
void pstm_trim(pstm_t *a);

// Byte conversions. The readers refuse (-9) a magnitude longer than a record
// holds (16384 bytes after leading zeros). The output functions write exactly
// pstm_unsigned_bin_size(a) bytes; the caller sizes (and left-pads) the buffer.
int32_t pstm_read_unsigned_bin(pstm_t *a, const unsigned char *buf, uint32_t len);
int32_t pstm_read_limbs(pstm_t *a, const unsigned char *buf, uint32_t len);
int32_t pstm_unsigned_bin_size(const pstm_t *a);
int32_t pstm_bit_length(const pstm_t *a);
int32_t pstm_to_unsigned_bin(void *pool, const pstm_t *a, unsigned char *out);
int32_t pstm_to_le_bin(void *pool, const pstm_t *a, unsigned char *out);

// Comparison: 1 greater, 0 equal, -1 less.
int32_t pstm_compare_abs(const pstm_t *a, const pstm_t *b);
int32_t pstm_compare(const pstm_t *a, const pstm_t *b);
int32_t pstm_compare_digit(const pstm_t *a, pstm_digit d);

// Arithmetic. Unless noted an output may be the same record as an input. A
// result beyond PSTM_MAX_DIGITS digits is refused with -9.
int32_t pstm_add_mag(const pstm_t *a, const pstm_t *b, pstm_t *c);
// |c| = |a| - |b|; requires |a| >= |b|.
int32_t pstm_sub_mag(const pstm_t *a, const pstm_t *b, pstm_t *c);
int32_t pstm_plus(const pstm_t *a, const pstm_t *b, pstm_t *c);
int32_t pstm_minus(const pstm_t *a, const pstm_t *b, pstm_t *c);
int32_t pstm_minus_digit(void *pool, const pstm_t *a, pstm_digit d, pstm_t *c);
int32_t pstm_mul_digit(const pstm_t *a, pstm_digit d, pstm_t *c);
int32_t pstm_double(const pstm_t *a, pstm_t *b);
int32_t pstm_half(const pstm_t *a, pstm_t *b);
int32_t pstm_shift_left_digits(pstm_t *a, int32_t n);
void pstm_shift_right_digits(pstm_t *a, int32_t n);
int32_t pstm_shift_left_bits(const pstm_t *a, int32_t n, pstm_t *c);
int32_t pstm_shift_right_bits(void *pool, const pstm_t *a, int32_t n, pstm_t *c, pstm_t *d);
int32_t pstm_product(void *pool, const pstm_t *a, const pstm_t *b, pstm_t *c, pstm_digit *scratch,
                     uint32_t scratchLen);
int32_t pstm_square(void *pool, const pstm_t *a, pstm_t *b, pstm_digit *scratch, uint32_t scratchLen);
// c = a / b truncated toward zero, d = a - b * c; c or d may be NULL.
int32_t pstm_quotient(void *pool, const pstm_t *a, const pstm_t *b, pstm_t *c, pstm_t *d);
// c = a mod b with the sign of b.
int32_t pstm_modulo(void *pool, const pstm_t *a, const pstm_t *b, pstm_t *c);
int32_t pstm_mul_mod(void *pool, const pstm_t *a, const pstm_t *b, const pstm_t *m, pstm_t *c);

// Montgomery arithmetic for an odd modulus m, R = 2^(32 * m.used).
int32_t pstm_mont_rho(const pstm_t *m, pstm_digit *rho);
int32_t pstm_mont_norm(pstm_t *a, const pstm_t *m);
// a = a / R mod m; -9 when a has more than 2 * m.used digits.
int32_t pstm_mont_reduce(void *pool, pstm_t *a, const pstm_t *m, pstm_digit rho, pstm_digit *scratch,
                         uint32_t scratchLen);
// y = g^x mod p for an odd p > 0 and x >= 0 (-6 even p, -9 negative p or x).
int32_t pstm_pow_mod(void *pool, const pstm_t *g, const pstm_t *x, const pstm_t *p, pstm_t *y);
// c = a^-1 mod b for b > 0 (else -9), in [0, b); for a < 0 and an odd b it is
// the negative of the inverse of |a|, in (-b, 0). -1 when a has no inverse.
int32_t pstm_inverse_mod(void *pool, const pstm_t *a, const pstm_t *b, pstm_t *c);
