// Modular exponentiation: 2048-bit base, exponent and modulus, against mbed TLS.
#include <mbedtls/bignum.h>

#include <initializer_list>
#include <random>
#include <vector>

#include "bench.h"
#include "vkcrypto/pstm.h"

namespace {

struct Operands2048 {
    std::vector<unsigned char> base, exponent, modulus;
    Operands2048() : base(256), exponent(256), modulus(256)
    {
        // The fixed seed gives the same operands in each run, so figures from different runs can
        // be compared.
        std::mt19937_64 rng(2048);
        for (auto *v : {&base, &exponent, &modulus})
            for (auto &b : *v)
                b = static_cast<unsigned char>(rng());
        // Byte 0 is the most significant. Its top bit makes the modulus and the exponent full
        // 2048-bit numbers, and clearing that bit in the base keeps the base below the modulus.
        // The low bit of byte 255 makes the modulus odd, as Montgomery reduction requires.
        modulus[0] |= 0x80;
        modulus[255] |= 1;
        exponent[0] |= 0x80;
        base[0] &= 0x7F;
    }
};

const Operands2048 &operands()
{
    static const Operands2048 ops;
    return ops;
}

}  // namespace

VKBENCH_COMPARE("modexp2048_ops_s", "mbedtls_modexp2048_ops_s");

VKBENCH("modexp2048_ops_s")
{
    const Operands2048 &o = operands();
    pstm_t g, x, p, y;
    for (pstm_t *v : {&g, &x, &p, &y})
        pstm_init(nullptr, v);
    // Loaded outside the timed operation, so the rate covers the exponentiation alone.
    pstm_read_unsigned_bin(&g, o.base.data(), 256);
    pstm_read_unsigned_bin(&x, o.exponent.data(), 256);
    pstm_read_unsigned_bin(&p, o.modulus.data(), 256);
    double rate = vkbench::ops_per_second([&] { pstm_pow_mod(nullptr, &g, &x, &p, &y); });
    pstm_clear_list(&g, &x, &p, &y);
    return rate;
}

VKBENCH("mbedtls_modexp2048_ops_s")
{
    const Operands2048 &o = operands();
    mbedtls_mpi g, x, p, y, rr;
    for (mbedtls_mpi *v : {&g, &x, &p, &y, &rr})
        mbedtls_mpi_init(v);
    mbedtls_mpi_read_binary(&g, o.base.data(), 256);
    mbedtls_mpi_read_binary(&x, o.exponent.data(), 256);
    mbedtls_mpi_read_binary(&p, o.modulus.data(), 256);
    // With nullptr as the last argument, mbed TLS works out its Montgomery helper value anew in
    // each run instead of keeping it between runs.
    double rate = vkbench::ops_per_second([&] { mbedtls_mpi_exp_mod(&y, &g, &x, &p, nullptr); });
    for (mbedtls_mpi *v : {&g, &x, &p, &y, &rr})
        mbedtls_mpi_free(v);
    return rate;
}
