// Big integers against mbed TLS's multi-precision integers on random operands.
#include "pstm_reference.h"

using namespace pstm_test;

namespace {

// Bit lengths on both sides of the 32-bit and 64-bit borders, up to 4096. Comparisons picks an
// entry with r.below(16), which matches the 16 entries here, so the two have to change together.
const int kSizes[] = {1, 31, 32, 33, 63, 64, 65, 100, 255, 256, 521, 1023, 1024, 2048, 3072, 4096};

// Operands whose digits are mostly all-ones or zero stress carries and the
// quotient estimate of the long division.
std::vector<unsigned char> skewed(Operands &r, int bits)
{
    // The loop starts at 1 because the bytes are big-endian: the first one carries the top bit,
    // and overwriting it could make the value shorter than the bit length asked for.
    auto v = r.exact(bits);
    for (size_t i = 1; i < v.size(); ++i)
        v[i] = r.below(4) == 0 ? static_cast<unsigned char>(r.below(256)) : (r.coin() ? 0xFF : 0x00);
    return v;
}

#define EXPECT_SAME(ours, ref) EXPECT_EQ(hex(ours), hex(ref))

TEST(PstmDiff, AddSubMulSquare)
{
    Operands r(1);
    for (int abits : kSizes) {
        for (int bbits : kSizes) {
            Pair a, b;
            // Random signs make the same call do different work: adding values of opposite sign is
            // a subtraction of magnitudes, where the larger one decides the sign of the result.
            a.assign(r.exact(abits), r.coin());
            b.assign(bbits % 2 ? skewed(r, bbits) : r.exact(bbits), r.coin());
            // One c and one m take the sum, the difference and the product in turn, so each
            // operation must also fully replace an earlier result.
            Big c;
            Mpi m;
            ASSERT_EQ(pstm_plus(a.b.p(), b.b.p(), c.p()), 0);
            ASSERT_EQ(mbedtls_mpi_add_mpi(m.p(), a.m.p(), b.m.p()), 0);
            EXPECT_SAME(c.p(), m.p()) << abits << "+" << bbits;
            ASSERT_EQ(pstm_minus(a.b.p(), b.b.p(), c.p()), 0);
            ASSERT_EQ(mbedtls_mpi_sub_mpi(m.p(), a.m.p(), b.m.p()), 0);
            EXPECT_SAME(c.p(), m.p()) << abits << "-" << bbits;
            ASSERT_EQ(pstm_product(nullptr, a.b.p(), b.b.p(), c.p(), nullptr, 0), 0);
            ASSERT_EQ(mbedtls_mpi_mul_mpi(m.p(), a.m.p(), b.m.p()), 0);
            EXPECT_SAME(c.p(), m.p()) << abits << "*" << bbits;
        }
        Pair a;
        a.assign(skewed(r, abits), r.coin());
        Big c;
        Mpi m;
        ASSERT_EQ(pstm_square(nullptr, a.b.p(), c.p(), nullptr, 0), 0);
        ASSERT_EQ(mbedtls_mpi_mul_mpi(m.p(), a.m.p(), a.m.p()), 0);
        EXPECT_SAME(c.p(), m.p()) << abits << "^2";
    }
}

TEST(PstmDiff, InPlaceResults)
{
    Operands r(2);
    Pair a, b;
    a.assign(r.exact(700), true);
    b.assign(r.exact(300));
    Mpi m;
    ASSERT_EQ(mbedtls_mpi_add_mpi(m.p(), a.m.p(), b.m.p()), 0);
    // The result overwrites the first operand here and the second one in the product below. b.m
    // keeps its value throughout, so the reference can go from a + b to (a + b) * b.
    ASSERT_EQ(pstm_plus(a.b.p(), b.b.p(), a.b.p()), 0);
    EXPECT_SAME(a.b.p(), m.p());
    ASSERT_EQ(mbedtls_mpi_mul_mpi(m.p(), m.p(), b.m.p()), 0);
    ASSERT_EQ(pstm_product(nullptr, a.b.p(), b.b.p(), b.b.p(), nullptr, 0), 0);
    EXPECT_SAME(b.b.p(), m.p());
}

TEST(PstmDiff, DivisionAndModulo)
{
    Operands r(3);
    for (int abits : kSizes) {
        for (int bbits : kSizes) {
            Pair a, b;
            a.assign(abits % 2 ? skewed(r, abits) : r.exact(abits), r.coin());
            b.assign(bbits % 3 ? skewed(r, bbits) : r.exact(bbits), r.coin());
            Big q, rem;
            Mpi mq, mr;
            // Division truncates toward zero and the remainder takes the sign of the dividend: -7
            // by 3 gives -2 and -1.
            ASSERT_EQ(pstm_quotient(nullptr, a.b.p(), b.b.p(), q.p(), rem.p()), 0);
            ASSERT_EQ(mbedtls_mpi_div_mpi(mq.p(), mr.p(), a.m.p(), b.m.p()), 0);
            EXPECT_SAME(q.p(), mq.p()) << abits << "/" << bbits;
            EXPECT_SAME(rem.p(), mr.p()) << abits << "%" << bbits;

            // mbedtls_mpi_mod_mpi refuses a negative modulus, so the sign is cleared in both
            // copies of b. The result then lies between 0 and b - 1: -7 mod 3 is 2, where the
            // remainder above is -1.
            b.b->sign = PSTM_ZPOS;
            b.m.v.s = 1;
            ASSERT_EQ(pstm_modulo(nullptr, a.b.p(), b.b.p(), rem.p()), 0);
            ASSERT_EQ(mbedtls_mpi_mod_mpi(mr.p(), a.m.p(), b.m.p()), 0);
            EXPECT_SAME(rem.p(), mr.p()) << abits << " mod " << bbits;
        }
    }
}

TEST(PstmDiff, MulMod)
{
    Operands r(4);
    for (int bits : {64, 256, 521, 2048}) {
        Pair a, b, m;
        // a is 10 bits longer than the modulus and may be negative, so the product has to be right
        // for operands that don't arrive reduced.
        a.assign(r.exact(bits + 10), r.coin());
        b.assign(r.exact(bits - 3));
        m.assign(r.exact(bits));
        Big c;
        Mpi t, ref;
        ASSERT_EQ(pstm_mul_mod(nullptr, a.b.p(), b.b.p(), m.b.p(), c.p()), 0);
        ASSERT_EQ(mbedtls_mpi_mul_mpi(t.p(), a.m.p(), b.m.p()), 0);
        ASSERT_EQ(mbedtls_mpi_mod_mpi(ref.p(), t.p(), m.m.p()), 0);
        EXPECT_SAME(c.p(), ref.p()) << bits;
    }
}

TEST(PstmDiff, DigitOperations)
{
    Operands r(5);
    for (int bits : kSizes) {
        Pair a;
        a.assign(skewed(r, bits), r.coin());
        // Ranges from 3 to 0xFFFFFFFF, as the largest draw, 2^30 - 1, times 4 plus 3 is 2^32 - 1.
        // The digit is never zero.
        pstm_digit d = static_cast<pstm_digit>(r.below(1 << 30)) * 4 + 3;
        Big c;
        Mpi m;
        ASSERT_EQ(pstm_mul_digit(a.b.p(), d, c.p()), 0);
        ASSERT_EQ(mbedtls_mpi_mul_int(m.p(), a.m.p(), d), 0);
        EXPECT_SAME(c.p(), m.p()) << bits;
        ASSERT_EQ(pstm_minus_digit(nullptr, a.b.p(), d, c.p()), 0);
        // The digit as a big integer: mbedtls_mpi_sub_int takes a signed
        // limb, 32 bits wide on a 32-bit target, which would turn d negative.
        const unsigned char d_bytes[] = {static_cast<unsigned char>(d >> 24),
                                         static_cast<unsigned char>(d >> 16),
                                         static_cast<unsigned char>(d >> 8), static_cast<unsigned char>(d)};
        Mpi dm;
        ASSERT_EQ(mbedtls_mpi_read_binary(dm.p(), d_bytes, sizeof d_bytes), 0);
        ASSERT_EQ(mbedtls_mpi_sub_mpi(m.p(), a.m.p(), dm.p()), 0);
        EXPECT_SAME(c.p(), m.p()) << bits;
        ASSERT_EQ(pstm_double(a.b.p(), c.p()), 0);
        ASSERT_EQ(mbedtls_mpi_add_mpi(m.p(), a.m.p(), a.m.p()), 0);
        EXPECT_SAME(c.p(), m.p()) << bits;
        // Halving works on the magnitude, so -5 becomes -2 and not -3.
        ASSERT_EQ(pstm_half(a.b.p(), c.p()), 0);
        ASSERT_EQ(mbedtls_mpi_copy(m.p(), a.m.p()), 0);
        ASSERT_EQ(mbedtls_mpi_shift_r(m.p(), 1), 0);  // magnitude shift, sign kept
        EXPECT_SAME(c.p(), m.p()) << bits;
    }
}

TEST(PstmDiff, Shifts)
{
    Operands r(6);
    for (int bits : kSizes) {
        // 5000 exceeds every entry of kSizes, so there the right shift must give zero and the low
        // part the whole of a.
        for (int n : {0, 1, 7, 31, 32, 33, 64, 100, 1000, 5000}) {
            Pair a;
            a.assign(r.exact(bits));
            Big c, d;
            Mpi m, pow2, low;
            if (bits + n <= PSTM_MAX_DIGITS * 32) {
                ASSERT_EQ(pstm_shift_left_bits(a.b.p(), n, c.p()), 0);
                ASSERT_EQ(mbedtls_mpi_copy(m.p(), a.m.p()), 0);
                ASSERT_EQ(mbedtls_mpi_shift_l(m.p(), n), 0);
                EXPECT_SAME(c.p(), m.p()) << bits << "<<" << n;
            }
            // One call gives both parts: c is a >> n, and d the n bits that fall out, checked
            // below as a mod 2^n. For n = 0 that modulus is 1 and d must be zero.
            ASSERT_EQ(pstm_shift_right_bits(nullptr, a.b.p(), n, c.p(), d.p()), 0);
            ASSERT_EQ(mbedtls_mpi_copy(m.p(), a.m.p()), 0);
            ASSERT_EQ(mbedtls_mpi_shift_r(m.p(), n), 0);
            EXPECT_SAME(c.p(), m.p()) << bits << ">>" << n;
            ASSERT_EQ(mbedtls_mpi_lset(pow2.p(), 1), 0);
            ASSERT_EQ(mbedtls_mpi_shift_l(pow2.p(), n), 0);
            ASSERT_EQ(mbedtls_mpi_mod_mpi(low.p(), a.m.p(), pow2.p()), 0);
            EXPECT_SAME(d.p(), low.p()) << bits << " mod 2^" << n;

            // Whole digits, in place.
            int digits = n / 32;
            // c starts as a copy of a and is shifted right and then back left, which leaves a with
            // its low digits cleared. n = 32 and n = 33 both move one digit, n = 31 none.
            ASSERT_EQ(pstm_assign(a.b.p(), c.p()), 0);
            pstm_shift_right_digits(c.p(), digits);
            ASSERT_EQ(mbedtls_mpi_copy(m.p(), a.m.p()), 0);
            ASSERT_EQ(mbedtls_mpi_shift_r(m.p(), 32 * digits), 0);
            EXPECT_SAME(c.p(), m.p());
            ASSERT_EQ(pstm_shift_left_digits(c.p(), digits), 0);
            ASSERT_EQ(mbedtls_mpi_shift_l(m.p(), 32 * digits), 0);
            EXPECT_SAME(c.p(), m.p());
        }
    }
}

TEST(PstmDiff, Comparisons)
{
    Operands r(7);
    for (int bits : kSizes) {
        for (int k = 0; k < 6; ++k) {
            Pair a, b;
            auto bytes = r.exact(bits);
            a.assign(bytes, r.coin());
            if (k < 2)
                b.assign(bytes, r.coin());  // equal magnitudes
            else
                b.assign(r.exact(kSizes[r.below(16)]), r.coin());
            // The return values must agree exactly, as -1, 0 or 1. Equal magnitudes with opposite
            // signs, possible while k is below 2, compare as 0 by magnitude but not by value.
            EXPECT_EQ(pstm_compare(a.b.p(), b.b.p()), mbedtls_mpi_cmp_mpi(a.m.p(), b.m.p()));
            EXPECT_EQ(pstm_compare_abs(a.b.p(), b.b.p()), mbedtls_mpi_cmp_abs(a.m.p(), b.m.p()));
        }
    }
}

TEST(PstmDiff, ByteConversions)
{
    Operands r(8);
    for (int bits : {0, 1, 8, 9, 31, 32, 33, 255, 256, 2047, 4096, 131072}) {
        auto bytes = r.exact(bits);
        Pair a;
        a.assign(bytes);
        EXPECT_EQ(to_bytes(a.b.p()), to_bytes(a.m.p()));
        EXPECT_EQ(pstm_bit_length(a.b.p()), static_cast<int32_t>(mbedtls_mpi_bitlen(a.m.p())));
        EXPECT_EQ(pstm_unsigned_bin_size(a.b.p()), static_cast<int32_t>(mbedtls_mpi_size(a.m.p())));

        std::vector<unsigned char> le(bytes.rbegin(), bytes.rend());
        std::vector<unsigned char> out(le.size());
        // pstm_to_le_bin is given no buffer size, so out must already have the full byte count of
        // the value: 33 bits take 5 bytes.
        ASSERT_EQ(pstm_to_le_bin(nullptr, a.b.p(), out.data()), 0);
        EXPECT_EQ(out, le);
        Big fromLe;
        ASSERT_EQ(pstm_read_limbs(fromLe.p(), le.data(), static_cast<uint32_t>(le.size())), 0);
        EXPECT_EQ(pstm_compare(fromLe.p(), a.b.p()), 0);
    }
}

TEST(PstmDiff, PowMod)
{
    Operands r(9);
    for (int bits : {33, 64, 255, 256, 521, 1024, 2048, 3072, 4096}) {
        for (int xbits : {0, 1, 17, 49, 50, bits}) {
            if (bits == 4096 && xbits != bits)
                continue;  // the largest size once, at full length
            Pair g, x, p;
            // The base is either 40 bits longer than the modulus, and so needs reducing, or one
            // bit shorter. The modulus below has to be odd, as mbedtls_mpi_exp_mod refuses an even
            // one.
            g.assign(r.exact(r.coin() ? bits + 40 : bits - 1));
            x.assign(r.exact(xbits));
            p.assign(r.odd(bits));
            Big y;
            Mpi ref;
            ASSERT_EQ(pstm_pow_mod(nullptr, g.b.p(), x.b.p(), p.b.p(), y.p()), 0);
            ASSERT_EQ(mbedtls_mpi_exp_mod(ref.p(), g.m.p(), x.m.p(), p.m.p(), nullptr), 0);
            EXPECT_SAME(y.p(), ref.p()) << bits << " exponent " << xbits;
        }
    }
}

TEST(PstmDiff, PowModNegativeBaseAndInPlace)
{
    Operands r(10);
    Pair g, x, p;
    // Negative and, at 300 bits, wider than the modulus, so both sign and size need handling. The
    // result later overwrites g.b, the base itself.
    g.assign(r.exact(300), true);
    x.assign(r.exact(200));
    p.assign(r.odd(256));
    Mpi ref;
    ASSERT_EQ(mbedtls_mpi_exp_mod(ref.p(), g.m.p(), x.m.p(), p.m.p(), nullptr), 0);
    ASSERT_EQ(pstm_pow_mod(nullptr, g.b.p(), x.b.p(), p.b.p(), g.b.p()), 0);
    EXPECT_SAME(g.b.p(), ref.p());
}

// The inverse of a modulo b against mbed TLS: both refuse, or both give the
// same value (after a reduction when reduce is set, for a signed result);
// *sign receives the sign of the inverse as returned.
void expect_same_inverse(Pair &a, Pair &b, int bits, bool reduce, int *sign)
{
    Big c;
    Mpi ref;
    int mrc = mbedtls_mpi_inv_mod(ref.p(), a.m.p(), b.m.p());
    int32_t rc = pstm_inverse_mod(nullptr, a.b.p(), b.b.p(), c.p());
    // mbed TLS refuses when a and b share a factor. pstm must then return exactly -1, and *sign
    // keeps what the caller put there, which tells it that there was no inverse.
    if (mrc != 0) {
        EXPECT_EQ(rc, -1) << bits;
        return;
    }
    ASSERT_EQ(rc, 0) << bits;
    *sign = c->sign;
    // For a = -3 and b = 7 the signed inverse is -5, as 15 mod 7 is 1. Reduction turns it into 2,
    // the value mbed TLS gives.
    if (reduce) {
        ASSERT_EQ(pstm_modulo(nullptr, c.p(), b.b.p(), c.p()), 0);
    }
    EXPECT_SAME(c.p(), ref.p()) << bits;
}

TEST(PstmDiff, InverseOddModulus)
{
    Operands r(11);
    for (int bits : {3, 64, 256, 521, 1024, 2048, 3072, 4096}) {
        for (int k = 0; k < 3; ++k) {
            Pair a, b;
            b.assign(r.odd(bits));
            bool negative = k == 2;
            a.assign(r.exact(k == 1 ? bits + 100 : bits - 1), negative);
            int sign = -1;
            expect_same_inverse(a, b, bits, true, &sign);
            // The inverse of a negative value carries its sign.
            if (sign != -1) {
                EXPECT_EQ(sign, negative ? PSTM_NEG : PSTM_ZPOS) << bits;
            }
        }
    }
}

TEST(PstmDiff, InverseEvenModulus)
{
    Operands r(12);
    for (int bits : {8, 64, 256, 1024, 2048}) {
        for (int k = 0; k < 4; ++k) {
            Pair a, b;
            auto mod = r.exact(bits);
            mod.back() &= 0xFE;
            b.assign(mod);
            // An even a shares the factor 2 with the modulus and has no inverse, so such draws
            // test the refusal.
            a.assign(r.exact(k == 1 ? bits + 64 : bits - 2), k == 2);
            int sign = -1;
            // With reduce false the result has to match as returned, also for the negative a of k
            // = 2.
            expect_same_inverse(a, b, bits, false, &sign);
        }
    }
}

TEST(PstmDiff, MontgomeryReduction)
{
    Operands r(13);
    for (int bits : {32, 255, 521, 2048, 3072}) {
        Pair a, m;
        m.assign(r.odd(bits));
        // This length keeps a below m * R, the range in which Montgomery reduction needs at most
        // one final subtraction of m.
        a.assign(r.exact(2 * bits - 1));
        pstm_digit rho = 0;
        ASSERT_EQ(pstm_mont_rho(m.b.p(), &rho), 0);
        // rho is the negated inverse of the lowest digit modulo 2^32, so the product must be -1:
        // for a digit of 3 it is 0x55555555, and 3 times that is 0xFFFFFFFF. It exists only for an
        // odd m.
        EXPECT_EQ(static_cast<pstm_digit>(rho * m.b->dp[0]), 0xFFFFFFFFu);

        // Reference: a * R^-1 mod m with R = 2^(32 * m.used).
        Mpi R, Rinv, t, ref;
        ASSERT_EQ(mbedtls_mpi_lset(R.p(), 1), 0);
        // R follows the digits in use, not the bit length: 521 bits take 17 digits, so R is 2^544.
        ASSERT_EQ(mbedtls_mpi_shift_l(R.p(), 32 * static_cast<size_t>(m.b->used)), 0);
        ASSERT_EQ(mbedtls_mpi_inv_mod(Rinv.p(), R.p(), m.m.p()), 0);
        ASSERT_EQ(mbedtls_mpi_mul_mpi(t.p(), a.m.p(), Rinv.p()), 0);
        ASSERT_EQ(mbedtls_mpi_mod_mpi(ref.p(), t.p(), m.m.p()), 0);

        Big c;
        ASSERT_EQ(pstm_assign(a.b.p(), c.p()), 0);
        ASSERT_EQ(pstm_mont_reduce(nullptr, c.p(), m.b.p(), rho, nullptr, 0), 0);
        EXPECT_SAME(c.p(), ref.p()) << bits;
        // A caller scratch that is large enough is used; one too short is ignored.
        for (size_t digits : {2 * static_cast<size_t>(m.b->used) + 1, static_cast<size_t>(m.b->used)}) {
            // The fill isn't zero, so a reduction that relied on cleared scratch would give a
            // wrong result. c is loaded with a again below because each reduction works in place.
            std::vector<pstm_digit> scratch(digits, 0xA5A5A5A5u);
            ASSERT_EQ(pstm_assign(a.b.p(), c.p()), 0);
            ASSERT_EQ(pstm_mont_reduce(nullptr, c.p(), m.b.p(), rho, scratch.data(),
                                       static_cast<uint32_t>(digits * sizeof(pstm_digit))),
                      0);
            EXPECT_SAME(c.p(), ref.p()) << bits;
        }

        Mpi rmod;
        ASSERT_EQ(mbedtls_mpi_mod_mpi(rmod.p(), R.p(), m.m.p()), 0);
        // R mod m is the Montgomery form of 1, the usual start value of a power computed in that
        // form.
        ASSERT_EQ(pstm_mont_norm(c.p(), m.b.p()), 0);
        EXPECT_SAME(c.p(), rmod.p()) << bits;
    }
}

}  // namespace
