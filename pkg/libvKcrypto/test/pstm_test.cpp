// Big integers: construction, conversions, signs, limits and known answers.
#include "pstm_reference.h"

using namespace pstm_test;

namespace {

using Bytes = std::vector<unsigned char>;

// Builds the value from eight big-endian bytes and then applies the sign, so every test value
// takes the ordinary read path. v must be above the smallest int64_t, because its magnitude is
// formed by negating it as a signed number.
void set_int(pstm_t *a, int64_t v)
{
    uint64_t mag = v < 0 ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v);
    Bytes b(8);
    for (int i = 0; i < 8; ++i)
        b[7 - i] = static_cast<unsigned char>(mag >> (8 * i));
    set(a, b, v < 0);
}

// The inverse of set_int, folding in the bytes from the top down. The magnitude must fit in 63
// bits or v overflows. Zero has no bytes at all, so the loop is skipped and 0 comes back.
int64_t get_int(const pstm_t *a)
{
    int64_t v = 0;
    for (unsigned char b : to_bytes(a))
        v = v * 256 + b;
    return a->sign == PSTM_NEG ? -v : v;
}

// A value of `digits` digits, every bit set.
void set_all_ones(pstm_t *a, int32_t digits)
{
    set(a, Bytes(static_cast<size_t>(digits) * 4, 0xFF), false);
}

TEST(Pstm, ConstructionSizes)
{
    Big a;
    EXPECT_EQ(a->alloc, PSTM_DEFAULT_DIGITS);
    EXPECT_EQ(a->used, 0);
    pstm_t b{};
    // A 257-byte number fills 65 digits of four bytes. The expected allocation is 257 / 4 + 2 =
    // 66, which leaves one digit spare.
    ASSERT_EQ(pstm_init_for_read_unsigned_bin(nullptr, &b, 257), 0);
    EXPECT_EQ(b.alloc, 257 / 4 + 2);
    pstm_clear(&b);
    pstm_clear(&b);  // a cleared record may be cleared again
    EXPECT_EQ(b.dp, nullptr);
    EXPECT_EQ(b.alloc, 0);

    set_int(a.p(), 0x123456789ll);
    pstm_t copy{};
    ASSERT_EQ(pstm_init_from(nullptr, &copy, a.p(), 0), 0);
    EXPECT_EQ(copy.alloc, a->alloc);
    EXPECT_EQ(pstm_compare(&copy, a.p()), 0);
    pstm_clear(&copy);
    pstm_t small{}, sq{};
    // The value has 33 bits and so takes two digits. The last argument of pstm_init_from asks for
    // squaring room: 0 keeps the allocation of the source, 1 gives 2 * 2 + 3 = 7 digits here.
    ASSERT_EQ(pstm_init_size(nullptr, &small, 2), 0);
    set_int(&small, 0x123456789ll);
    ASSERT_EQ(pstm_init_from(nullptr, &sq, &small, 1), 0);
    EXPECT_EQ(sq.alloc, 2 * 2 + 3);  // room to square it
    pstm_clear_list(&small, &sq);
    EXPECT_EQ(small.dp, nullptr);
    EXPECT_EQ(sq.dp, nullptr);

    // The allocation is a signed 16-bit count.
    pstm_t huge{};
    EXPECT_EQ(pstm_init_size(nullptr, &huge, 32768), -9);
    EXPECT_EQ(huge.dp, nullptr);
    // One digit too many is refused and the largest count is accepted. The value read back at the
    // end shows that neither call disturbs the digits already held.
    EXPECT_EQ(pstm_grow(a.p(), 32768), -9);
    EXPECT_EQ(pstm_grow(a.p(), 32767), 0);
    EXPECT_EQ(a->alloc, 32767);
    EXPECT_EQ(get_int(a.p()), 0x123456789ll);
}

TEST(Pstm, ReadAndWriteBytes)
{
    Big a;
    // This is 2^32, the smallest value that needs a second digit: the low digit is 0 and the high
    // one is 1, while the byte size is 5 and not a multiple of four.
    Bytes five = {0x01, 0x00, 0x00, 0x00, 0x00};
    ASSERT_EQ(pstm_read_unsigned_bin(a.p(), five.data(), 5), 0);
    EXPECT_EQ(a->used, 2);
    EXPECT_EQ(a->dp[0], 0u);
    EXPECT_EQ(a->dp[1], 1u);
    EXPECT_EQ(pstm_unsigned_bin_size(a.p()), 5);
    EXPECT_EQ(to_bytes(a.p()), five);

    // Leading zero bytes add no digits. The read also replaces a two-digit value, so used has to
    // drop from 2 to 1.
    Bytes padded = {0x00, 0x00, 0x01};
    ASSERT_EQ(pstm_read_unsigned_bin(a.p(), padded.data(), 3), 0);
    EXPECT_EQ(a->used, 1);
    EXPECT_EQ(pstm_unsigned_bin_size(a.p()), 1);

    pstm_set_zero(a.p());
    unsigned char out[1] = {0x5A};
    EXPECT_EQ(pstm_to_unsigned_bin(nullptr, a.p(), out), 0);
    EXPECT_EQ(out[0], 0x5A);  // zero writes nothing
    EXPECT_EQ(pstm_bit_length(a.p()), 0);
}

TEST(Pstm, ReadRefusesMagnitudesBeyondTheLimit)
{
    Big a;
    // 20000 bytes are 5000 digits, above the limit of 4096 digits, which is 16384 bytes.
    Bytes big(20000, 0x11);
    EXPECT_EQ(pstm_read_unsigned_bin(a.p(), big.data(), 20000), -9);
    EXPECT_EQ(pstm_read_limbs(a.p(), big.data(), 20000), -9);
    // Leading zero bytes do not count: 16384 significant bytes are read whole.
    std::fill(big.begin(), big.begin() + (20000 - 16384), 0);
    ASSERT_EQ(pstm_read_unsigned_bin(a.p(), big.data(), 20000), 0);
    EXPECT_EQ(a->used, PSTM_MAX_DIGITS);
    // The top byte is 0x11, which has five significant bits, so three of the 16384 * 8 bits do not
    // count.
    EXPECT_EQ(pstm_bit_length(a.p()), 16384 * 8 - 3);
    EXPECT_EQ(pstm_unsigned_bin_size(a.p()), 16384);
}

TEST(Pstm, SetDigitPowerAssignSwap)
{
    Big a, b;
    pstm_set_digit(a.p(), 0);
    EXPECT_EQ(a->used, 0);
    pstm_set_digit(a.p(), 7);
    EXPECT_EQ(get_int(a.p()), 7);
    ASSERT_EQ(pstm_set_power_of_two(a.p(), 40), 0);
    EXPECT_EQ(get_int(a.p()), int64_t{1} << 40);
    // A negative power is not an error: it gives zero.
    ASSERT_EQ(pstm_set_power_of_two(a.p(), -1), 0);
    EXPECT_EQ(a->used, 0);
    // Bit 131072 would be the first bit of digit 4097, one past the limit.
    EXPECT_EQ(pstm_set_power_of_two(a.p(), PSTM_MAX_DIGITS * 32), -9);

    set_int(a.p(), -0x1122334455ll);
    set_int(b.p(), 0x7FFFFFFFFFFFFFFll);
    // The source comes first: a is copied into b, sign included.
    ASSERT_EQ(pstm_assign(a.p(), b.p()), 0);
    EXPECT_EQ(get_int(b.p()), -0x1122334455ll);
    EXPECT_EQ(b->dp[2], 0u);  // digits above the copy are cleared
    set_int(b.p(), 9);
    pstm_swap(a.p(), b.p());
    EXPECT_EQ(get_int(a.p()), 9);
    EXPECT_EQ(get_int(b.p()), -0x1122334455ll);

    // Builds a negative zero by hand: one used digit that is 0, with the sign set. pstm_trim must
    // drop the digit and also make the sign positive, since zero has only one valid form.
    a->dp[0] = 0;
    a->sign = PSTM_NEG;
    pstm_trim(a.p());
    EXPECT_EQ(a->used, 0);
    EXPECT_EQ(a->sign, PSTM_ZPOS);
}

TEST(Pstm, CompareDigit)
{
    Big a;
    EXPECT_EQ(pstm_compare_digit(a.p(), 0), 0);
    EXPECT_EQ(pstm_compare_digit(a.p(), 1), -1);
    set_int(a.p(), -1);
    EXPECT_EQ(pstm_compare_digit(a.p(), 0), -1);
    // The low digit of 2^32 is 0, so comparing low digits alone would call it smaller. The second
    // used digit must decide.
    set_int(a.p(), 0x100000000ll);
    EXPECT_EQ(pstm_compare_digit(a.p(), 0xFFFFFFFFu), 1);
    set_int(a.p(), 5);
    EXPECT_EQ(pstm_compare_digit(a.p(), 5), 0);
    EXPECT_EQ(pstm_compare_digit(a.p(), 6), -1);
}

// Holds a = q * b + r, with q rounded toward zero and r taking the sign of a, while mod takes the
// sign of b. For -7 and 2 that means q = -3, r = -1 and mod = 1.
struct DivCase {
    int64_t a, b, q, r, mod;
};

TEST(Pstm, SignedDivision)
{
    const DivCase cases[] = {
        {7, 2, 3, 1, 1}, {7, -2, -3, 1, -1}, {-7, 2, -3, -1, 1}, {-7, -2, 3, -1, -1},
        {3, 7, 0, 3, 3}, {-3, 7, 0, -3, 4},  {0, 5, 0, 0, 0},
    };
    for (const DivCase &c : cases) {
        Big a, b, q, r, m;
        set_int(a.p(), c.a);
        set_int(b.p(), c.b);
        ASSERT_EQ(pstm_quotient(nullptr, a.p(), b.p(), q.p(), r.p()), 0);
        EXPECT_EQ(get_int(q.p()), c.q) << c.a << "/" << c.b;
        EXPECT_EQ(get_int(r.p()), c.r) << c.a << "%" << c.b;
        ASSERT_EQ(pstm_modulo(nullptr, a.p(), b.p(), m.p()), 0);
        EXPECT_EQ(get_int(m.p()), c.mod) << c.a << " mod " << c.b;
    }
    Big a, zero, q;
    set_int(a.p(), 7);
    EXPECT_EQ(pstm_quotient(nullptr, a.p(), zero.p(), q.p(), nullptr), -9);
    EXPECT_EQ(pstm_modulo(nullptr, a.p(), zero.p(), q.p()), -9);
}

// inv is compared only when rc is 0; in the refused cases it is a filler.
struct InvCase {
    int64_t a, b;
    int32_t rc;
    int64_t inv;
};

TEST(Pstm, InverseKnownAnswers)
{
    // Here -1 means that no inverse exists and -9 that the modulus is not positive. A negative a
    // does not always give a result in the range 0 to b - 1: -3 mod 7 gives -5, as 15 leaves 1,
    // but -3 mod 8 gives 5, as -15 leaves 1.
    const InvCase cases[] = {
        {3, 7, 0, 5},  {2, 4, -1, 0}, {3, 8, 0, 3},   {10, 7, 0, 5}, {-3, 7, 0, -5},
        {0, 7, -1, 0}, {7, 7, -1, 0}, {5, 1, 0, 0},   {6, 9, -1, 0}, {3, -7, -9, 0},
        {3, 0, -9, 0}, {-3, 8, 0, 5}, {4, 10, -1, 0},
    };
    for (const InvCase &c : cases) {
        Big a, b, r;
        set_int(a.p(), c.a);
        set_int(b.p(), c.b);
        EXPECT_EQ(pstm_inverse_mod(nullptr, a.p(), b.p(), r.p()), c.rc) << c.a << " mod " << c.b;
        if (c.rc == 0) {
            EXPECT_EQ(get_int(r.p()), c.inv) << c.a << " mod " << c.b;
        }
    }
}

TEST(Pstm, PowModEdges)
{
    Big g, x, p, y;
    set_int(g.p(), 12345);
    set_int(p.p(), 1000003);
    ASSERT_EQ(pstm_pow_mod(nullptr, g.p(), x.p(), p.p(), y.p()), 0);
    EXPECT_EQ(get_int(y.p()), 1);  // x = 0
    set_int(x.p(), 65537);
    ASSERT_EQ(pstm_pow_mod(nullptr, g.p(), x.p(), p.p(), y.p()), 0);
    // Computes the expected power independently by square and multiply. Both factors stay below
    // 1000003, so each product is near 10^12 at most and fits in int64_t.
    int64_t expect = 1, base = 12345;
    for (int64_t e = 65537; e > 0; e >>= 1, base = base * base % 1000003)
        if (e & 1)
            expect = expect * base % 1000003;
    EXPECT_EQ(get_int(y.p()), expect);
    set_int(p.p(), 1);
    ASSERT_EQ(pstm_pow_mod(nullptr, g.p(), x.p(), p.p(), y.p()), 0);
    EXPECT_EQ(get_int(y.p()), 0);
    // An even modulus has no inverse modulo the digit base, which Montgomery arithmetic needs, so
    // both calls refuse it.
    set_int(p.p(), 1000004);
    EXPECT_EQ(pstm_pow_mod(nullptr, g.p(), x.p(), p.p(), y.p()), -6);
    pstm_digit rho;
    EXPECT_EQ(pstm_mont_rho(p.p(), &rho), -6);
    set_int(p.p(), 1000003);
    set_int(x.p(), -3);
    EXPECT_EQ(pstm_pow_mod(nullptr, g.p(), x.p(), p.p(), y.p()), -9);
}

// Results beyond 4096 digits are refused instead of losing their carry.
TEST(Pstm, CarriesPastTheLimitAreRefused)
{
    Big full, one, c;
    // The operand is 2^131072 - 1, so adding one, doubling or shifting would each need digit 4097.
    set_all_ones(full.p(), PSTM_MAX_DIGITS);
    pstm_set_digit(one.p(), 1);
    EXPECT_EQ(pstm_plus(full.p(), one.p(), c.p()), -9);
    EXPECT_EQ(pstm_mul_digit(full.p(), 2, c.p()), -9);
    EXPECT_EQ(pstm_double(full.p(), c.p()), -9);
    EXPECT_EQ(pstm_shift_left_bits(full.p(), 1, c.p()), -9);
    EXPECT_EQ(pstm_shift_left_digits(full.p(), 1), -9);
    EXPECT_EQ(pstm_product(nullptr, full.p(), full.p(), c.p(), nullptr, 0), -9);
    EXPECT_EQ(pstm_square(nullptr, full.p(), c.p(), nullptr, 0), -9);
    // The largest value itself is fine.
    EXPECT_EQ(pstm_minus(full.p(), one.p(), c.p()), 0);
    // c is operand and result at once, so the addition must work in place.
    EXPECT_EQ(pstm_plus(c.p(), one.p(), c.p()), 0);
    EXPECT_EQ(pstm_compare(c.p(), full.p()), 0);
}

TEST(Pstm, MagnitudeSubtractionNeedsTheLargerFirst)
{
    Big a, b, c;
    set_int(a.p(), 5);
    set_int(b.p(), 0x500000000ll);
    EXPECT_EQ(pstm_sub_mag(a.p(), b.p(), c.p()), -9);
    // The low digit of b is 0, so the subtraction has to borrow from the high digit: the result is
    // 0x4FFFFFFFB.
    ASSERT_EQ(pstm_sub_mag(b.p(), a.p(), c.p()), 0);
    EXPECT_EQ(get_int(c.p()), 0x500000000ll - 5);
    ASSERT_EQ(pstm_add_mag(a.p(), b.p(), c.p()), 0);
    EXPECT_EQ(get_int(c.p()), 0x500000005ll);
}

TEST(Pstm, MontgomeryReduceRefusesAnOversizedInput)
{
    Big a, m;
    set_int(m.p(), 1000003);
    // A product of two values below this one-digit modulus has at most two digits. Three digits
    // are therefore more than a reduction has to accept.
    set_all_ones(a.p(), 3);
    pstm_digit rho;
    ASSERT_EQ(pstm_mont_rho(m.p(), &rho), 0);
    EXPECT_EQ(pstm_mont_reduce(nullptr, a.p(), m.p(), rho, nullptr, 0), -9);
}

}  // namespace
