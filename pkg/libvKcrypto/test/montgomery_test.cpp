// The constant-time Montgomery arithmetic and the fixed-width numbers under
// the private-key operations, against mbed TLS's integers on random operands.
#include "montgomery.h"
#include "pstm_reference.h"
#include "secret_limbs.h"

using namespace pstm_test;
using pstm_detail::Limb;
using pstm_detail::Montgomery;

namespace {

using Limbs = std::vector<Limb>;

// Turns big-endian bytes into n limbs, least significant first. n may be larger than the value
// needs; the tests rely on the limbs above it being zero.
Limbs limbs_of(const std::vector<unsigned char> &bytes, int n)
{
    Limbs out(static_cast<size_t>(n));
    pstm_detail::bytes_to_limbs(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data(), n);
    return out;
}

// The inverse of limbs_of, without leading zero bytes, so that numbers held in different widths
// compare by value. Zero becomes an empty vector.
std::vector<unsigned char> bytes_of(const Limbs &a)
{
    std::vector<unsigned char> out(a.size() * sizeof(Limb));
    pstm_detail::limbs_to_bytes(a.data(), static_cast<int>(a.size()), out.data(),
                                static_cast<uint32_t>(out.size()));
    size_t lead = 0;
    while (lead < out.size() && out[lead] == 0)
        ++lead;
    return std::vector<unsigned char>(out.begin() + static_cast<long>(lead), out.end());
}

// Rounds up to whole limbs: with 64-bit limbs, 64 bits need one and 65 need two. Zero bits give
// zero limbs, which callers have to avoid where a buffer is required.
int limbs_for_bits(int bits)
{
    return (bits + 8 * static_cast<int>(sizeof(Limb)) - 1) / (8 * static_cast<int>(sizeof(Limb)));
}

// Exponent bit counts at, below and above the exponent's own length, and
// counts that are not a multiple of the window.
TEST(Montgomery, SecretAndPublicExponentiation)
{
    Operands r(21);
    for (int bits : {2, 64, 65, 255, 521, 1024, 2048}) {
        for (int ebits : {0, 1, 2, 3, 17, 50, 64, 100, bits}) {
            const int n = limbs_for_bits(bits);
            // Montgomery arithmetic needs an odd modulus. The base is drawn one bit shorter than
            // the modulus, which keeps it below it.
            auto mod = r.odd(bits), base = r.exact(bits - 1), exp = r.exact(ebits);
            Mpi m, g, e, ref;
            set(m.p(), mod, false);
            set(g.p(), base, false);
            set(e.p(), exp, false);
            ASSERT_EQ(mbedtls_mpi_exp_mod(ref.p(), g.p(), e.p(), m.p(), nullptr), 0);

            Limbs ml = limbs_of(mod, n), gl = limbs_of(base, n);
            // The largest count tried below is ebits + 64, so 70 spare bits keep every bit that
            // pow reads inside the ne limbs.
            const int ne = limbs_for_bits(ebits + 70);  // room above the exponent
            Limbs el = limbs_of(exp, ne);
            Montgomery mont(ml.data(), n);
            ASSERT_TRUE(mont.ok());
            Limbs gm(static_cast<size_t>(n)), out(static_cast<size_t>(n));
            // Converted once and shared by all the exponentiations below, which therefore must
            // leave gm unchanged.
            mont.to_mont(gl.data(), n, gm.data());
            // The count says how many exponent bits are processed. Counts above ebits add leading
            // zero bits, which must not alter the result.
            for (int count : {ebits, ebits + 1, ebits + 2, ebits + 64}) {
                ASSERT_EQ(mont.pow(gm.data(), el.data(), ne, count, out.data()), 0);
                mont.from_mont(out.data(), out.data());
                EXPECT_EQ(hex(bytes_of(out), false), hex(ref.p())) << bits << " " << ebits << " " << count;
            }
            ASSERT_EQ(mont.pow_public(gm.data(), el.data(), ne, ebits, out.data()), 0);
            mont.from_mont(out.data(), out.data());
            EXPECT_EQ(hex(bytes_of(out), false), hex(ref.p())) << bits << " " << ebits;
            // Only the low bits given count.
            if (ebits > 1) {
                // Clearing the top set bit gives the exponent that pow should see when told to
                // read one bit less. For ebits 3 and exponent 101 in binary, a count of 2 leaves
                // 01, so the result is the base itself.
                Mpi low, lowRef;
                ASSERT_EQ(mbedtls_mpi_copy(low.p(), e.p()), 0);
                ASSERT_EQ(mbedtls_mpi_set_bit(low.p(), static_cast<size_t>(ebits - 1), 0), 0);
                ASSERT_EQ(mbedtls_mpi_exp_mod(lowRef.p(), g.p(), low.p(), m.p(), nullptr), 0);
                ASSERT_EQ(mont.pow(gm.data(), el.data(), ne, ebits - 1, out.data()), 0);
                mont.from_mont(out.data(), out.data());
                EXPECT_EQ(hex(bytes_of(out), false), hex(lowRef.p())) << bits << " " << ebits;
            }
        }
    }
}

// Reduction of values of any length (the CRT halves reduce a number twice as
// long as their modulus), sums and differences, at the small moduli too.
TEST(Montgomery, ReductionSumsAndDifferences)
{
    Operands r(22);
    for (int bits : {1, 2, 63, 64, 65, 192, 521, 1024}) {
        const int n = limbs_for_bits(bits);
        // Modulus 1 is the smallest odd modulus, and every residue is zero there.
        auto mod = bits == 1 ? std::vector<unsigned char>{1} : r.odd(bits);
        Mpi m;
        set(m.p(), mod, false);
        Limbs ml = limbs_of(mod, n);
        Montgomery mont(ml.data(), n);
        ASSERT_TRUE(mont.ok());
        for (int abits : {0, bits - 1, bits, 2 * bits, 3 * bits + 5}) {
            auto a = r.exact(abits > 0 ? abits : 0);
            Mpi am, ref;
            set(am.p(), a, false);
            ASSERT_EQ(mbedtls_mpi_mod_mpi(ref.p(), am.p(), m.p()), 0);
            // A zero operand still gets one limb, so reduce is handed a real buffer rather than an
            // empty one.
            const int na = limbs_for_bits(abits > 0 ? abits : 1);
            Limbs al = limbs_of(a, na), out(static_cast<size_t>(n));
            mont.reduce(al.data(), na, out.data());
            EXPECT_EQ(hex(bytes_of(out), false), hex(ref.p())) << bits << " " << abits;
        }
        auto x = r.exact(bits > 1 ? bits - 1 : 0), y = r.exact(bits > 1 ? bits - 1 : 0);
        Mpi xm, ym, sum, diff;
        set(xm.p(), x, false);
        set(ym.p(), y, false);
        ASSERT_EQ(mbedtls_mpi_add_mpi(sum.p(), xm.p(), ym.p()), 0);
        ASSERT_EQ(mbedtls_mpi_mod_mpi(sum.p(), sum.p(), m.p()), 0);
        // The difference can be negative. mbedtls_mpi_mod_mpi brings it into the range from 0 to m
        // - 1, which is the result that sub has to produce as well.
        ASSERT_EQ(mbedtls_mpi_sub_mpi(diff.p(), xm.p(), ym.p()), 0);
        ASSERT_EQ(mbedtls_mpi_mod_mpi(diff.p(), diff.p(), m.p()), 0);
        Limbs xl = limbs_of(x, n), yl = limbs_of(y, n), out(static_cast<size_t>(n));
        // The source is a temporary copy that lives until the end of the statement, so reduce does
        // not read the vector it is writing.
        mont.reduce(Limbs(xl).data(), n, xl.data());
        mont.reduce(Limbs(yl).data(), n, yl.data());
        mont.add(xl.data(), yl.data(), out.data());
        EXPECT_EQ(hex(bytes_of(out), false), hex(sum.p())) << bits;
        mont.sub(xl.data(), yl.data(), out.data());
        EXPECT_EQ(hex(bytes_of(out), false), hex(diff.p())) << bits;
        // one() is the number 1 in Montgomery form. Multiplying it by itself must return it
        // unchanged, which holds only if the reduction inside mul matches the factor built into
        // one().
        mont.mul(mont.one(), mont.one(), out.data());
        EXPECT_EQ(out, Limbs(mont.one(), mont.one() + n)) << bits;

        // A public modulus in a record gives the same arithmetic.
        Big record;
        set(record.p(), mod, false);
        Montgomery fromRecord(record.p());
        ASSERT_TRUE(fromRecord.ok());
        // Reads n limbs from both objects, so the record has to yield the same limb count as the
        // explicit width.
        EXPECT_EQ(Limbs(fromRecord.one(), fromRecord.one() + n), Limbs(mont.one(), mont.one() + n)) << bits;
        Limbs viaRecord(static_cast<size_t>(n)), direct(static_cast<size_t>(n));
        fromRecord.to_mont(xl.data(), n, viaRecord.data());
        mont.to_mont(xl.data(), n, direct.data());
        EXPECT_EQ(viaRecord, direct) << bits;
    }
}

TEST(SecretLimbs, RecordsBytesAndMasks)
{
    Big a;
    const std::vector<unsigned char> v = {0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    set(a.p(), v, false);
    // Limbs for the nine bytes of the value and one above them, which is cleared.
    const int n = static_cast<int>((9 + sizeof(Limb) - 1) / sizeof(Limb)) + 1;
    // Filled with ones so that a limb which load_limbs fails to write cannot pass for zero.
    Limbs l(static_cast<size_t>(n), ~Limb{0});
    pstm_detail::load_limbs(a.p(), l.data(), n);
    EXPECT_EQ(bytes_of(l), std::vector<unsigned char>(v.begin() + 2, v.end()));
    EXPECT_EQ(l.back(), 0u);

    // A stored secret is clamped like any record; stale digits are cleared.
    Big c;
    set(c.p(), std::vector<unsigned char>(40, 0xFF), false);
    // The value 5 in three limbs. The record held 40 bytes of FF before, so old digits would
    // remain visible above the first one if they were not cleared.
    Limbs small = {5, 0, 0};
    ASSERT_EQ(pstm_detail::store_secret(small.data(), 3, c.p()), 0);
    EXPECT_EQ(c->used, 1);
    EXPECT_EQ(c->dp[0], 5u);
    for (int i = 1; i < c->alloc; ++i)
        EXPECT_EQ(c->dp[i], 0u) << i;
    // Zero is stored with no used digits at all, not with a single zero digit.
    Limbs zero = {0, 0};
    ASSERT_EQ(pstm_detail::store_secret(zero.data(), 2, c.p()), 0);
    EXPECT_EQ(c->used, 0);
    // The length depends on the value and not on the limb count: 5 in three limbs is still one
    // byte, and zero is none.
    EXPECT_EQ(pstm_detail::public_byte_length(small.data(), 3), 1u);
    EXPECT_EQ(pstm_detail::public_byte_length(l.data(), n), 9u);
    EXPECT_EQ(pstm_detail::public_byte_length(zero.data(), 2), 0u);

    // The limb at index 1 is the more significant. x is below y by the low limb alone, while y is
    // below z although its low limb is larger, so a comparison that lets the low limb decide would
    // fail. True is all ones and false is zero, ready for masking.
    Limbs x = {1, 2}, y = {2, 2}, z = {1, 3};
    EXPECT_EQ(pstm_detail::less_mask(x.data(), y.data(), 2), ~Limb{0});
    EXPECT_EQ(pstm_detail::less_mask(y.data(), x.data(), 2), 0u);
    EXPECT_EQ(pstm_detail::less_mask(x.data(), x.data(), 2), 0u);
    EXPECT_EQ(pstm_detail::less_mask(y.data(), z.data(), 2), ~Limb{0});
    EXPECT_EQ(pstm_detail::equal_mask(x.data(), x.data(), 2), ~Limb{0});
    EXPECT_EQ(pstm_detail::equal_mask(x.data(), z.data(), 2), 0u);
    EXPECT_EQ(pstm_detail::zero_mask(zero.data(), 2), ~Limb{0});
    EXPECT_EQ(pstm_detail::zero_mask(x.data(), 2), 0u);
}

}  // namespace
