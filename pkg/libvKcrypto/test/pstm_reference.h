// Test support for big integers: owned pstm_t / mbedtls_mpi values, random
// operands and conversions between the two representations.
#pragma once

#include <mbedtls/bignum.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vkcrypto/pstm.h"

namespace pstm_test {

// A pstm_t that is constructed and cleared by its scope.
struct Big {
    pstm_t v{};
    Big() { EXPECT_EQ(pstm_init(nullptr, &v), 0); }
    Big(const Big &) = delete;
    Big &operator=(const Big &) = delete;
    ~Big() { pstm_clear(&v); }
    pstm_t *operator->() { return &v; }
    pstm_t *p() { return &v; }
};

struct Mpi {
    mbedtls_mpi v;
    Mpi() { mbedtls_mpi_init(&v); }
    Mpi(const Mpi &) = delete;
    Mpi &operator=(const Mpi &) = delete;
    ~Mpi() { mbedtls_mpi_free(&v); }
    mbedtls_mpi *p() { return &v; }
};

inline std::vector<unsigned char> to_bytes(const pstm_t *a)
{
    std::vector<unsigned char> out(static_cast<size_t>(pstm_unsigned_bin_size(a)));
    EXPECT_EQ(pstm_to_unsigned_bin(nullptr, a, out.data()), 0);
    return out;
}

inline std::vector<unsigned char> to_bytes(const mbedtls_mpi *a)
{
    std::vector<unsigned char> out(mbedtls_mpi_size(a));
    EXPECT_EQ(mbedtls_mpi_write_binary(a, out.data(), out.size()), 0);
    return out;
}

// Signed big-endian hex of either kind of integer, for readable comparisons.
inline std::string hex(const std::vector<unsigned char> &bytes, bool negative)
{
    static const char digits[] = "0123456789abcdef";
    std::string s = negative ? "-" : "";
    for (unsigned char b : bytes) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return bytes.empty() ? "0" : s;
}
inline std::string hex(const pstm_t *a)
{
    return hex(to_bytes(a), a->sign == PSTM_NEG);
}
inline std::string hex(const mbedtls_mpi *a)
{
    return hex(to_bytes(a), a->s < 0 && mbedtls_mpi_cmp_int(a, 0) != 0);
}

inline void set(pstm_t *a, const std::vector<unsigned char> &bytes, bool negative)
{
    ASSERT_EQ(pstm_read_unsigned_bin(a, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    if (a->used != 0 && negative)
        a->sign = PSTM_NEG;
}

inline void set(mbedtls_mpi *a, const std::vector<unsigned char> &bytes, bool negative)
{
    ASSERT_EQ(mbedtls_mpi_read_binary(a, bytes.data(), bytes.size()), 0);
    if (negative && mbedtls_mpi_cmp_int(a, 0) != 0)
        a->s = -1;
}

// Random operands with a fixed seed; sizes in bits.
class Operands {
public:
    explicit Operands(uint64_t seed) : rng_(seed) {}

    // Exactly `bits` significant bits (top bit set); 0 bits gives zero.
    std::vector<unsigned char> exact(int bits)
    {
        std::vector<unsigned char> out(static_cast<size_t>((bits + 7) / 8));
        for (auto &b : out)
            b = static_cast<unsigned char>(rng_());
        if (bits > 0) {
            int top = (bits - 1) % 8;
            out[0] = static_cast<unsigned char>((out[0] & ((2u << top) - 1)) | (1u << top));
        }
        return out;
    }
    std::vector<unsigned char> odd(int bits)
    {
        auto out = exact(bits);
        out.back() |= 1;
        return out;
    }
    int below(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    bool coin() { return (rng_() & 1) != 0; }

private:
    std::mt19937_64 rng_;
};

// The same value in both representations.
struct Pair {
    Big b;
    Mpi m;
    void assign(const std::vector<unsigned char> &bytes, bool negative = false)
    {
        set(b.p(), bytes, negative);
        set(m.p(), bytes, negative);
    }
};

}  // namespace pstm_test
