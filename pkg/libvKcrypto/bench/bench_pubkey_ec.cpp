// ECDSA and ECDH on P-256 against mbed TLS.
#include <mbedtls/ecdh.h>
#include <mbedtls/ecdsa.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "vkcrypto/ecc.h"

namespace {

// A fixed key pair and peer point of the curve, and a hash to sign.
constexpr const char *kPrivate = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";
constexpr const char *kPeer = "0460FED4BA255A9D31C961EB74C6356D68C049B8923B61FA6CE669622E60F29FB6"
                              "7903FE1008B8BC99A41AE9E95628BC64F2F1B20C2D7E9F5177A3C294D4462299";

// Turns each pair of digits into one byte, so "C9AF" gives 0xC9, 0xAF. Testing p[1] as well keeps
// the step of two from jumping over the terminator; an odd last digit is dropped.
std::vector<unsigned char> unhex(const char *hex)
{
    std::vector<unsigned char> out;
    for (const char *p = hex; p[0] != 0 && p[1] != 0; p += 2)
        out.push_back(static_cast<unsigned char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
    return out;
}

// Random callback in the form mbed TLS expects, where 0 means success. The fixed seed makes runs
// repeatable, and the static generator carries on from one call to the next. Each output byte is
// the low byte of one draw.
int bench_rng(void *, unsigned char *out, size_t len)
{
    static std::mt19937 gen(7);
    for (size_t i = 0; i < len; ++i)
        out[i] = static_cast<unsigned char>(gen());
    return 0;
}

// Inputs for this library's three benchmarks. The constructor also signs the hash once, so the
// verify benchmark has a signature that matches its key and hash.
struct Ours {
    psEccKey_t priv{}, peer{};
    std::vector<unsigned char> hash = std::vector<unsigned char>(32, 0x5A);
    unsigned char sig[80];
    uint32_t sigLen = 0;
    Ours()
    {
        const psEccCurve_t *curve = nullptr;
        psEccGetCurveByName("ECC-256", &curve);
        std::vector<unsigned char> d = unhex(kPrivate), q = unhex(kPeer);
        // The integer must be given room for the 32 bytes before they are read into it.
        pstm_init_for_read_unsigned_bin(nullptr, &priv.k, static_cast<uint32_t>(d.size()));
        pstm_read_unsigned_bin(&priv.k, d.data(), static_cast<uint32_t>(d.size()));
        // The same point goes into the private key as its public half and into peer below, so the
        // ECDH benchmark multiplies the key's own public point by its private scalar.
        psEccImportPoint(nullptr, q.data(), static_cast<uint32_t>(q.size()), &priv, curve);
        priv.type = PS_ECC_PRIVATE;
        psEccImportPoint(nullptr, q.data(), static_cast<uint32_t>(q.size()), &peer, curve);
        psEccSignHash(nullptr, hash.data(), 32, sig, sizeof sig, &priv, &sigLen, 0);
    }
};

// Built on the first call and shared afterwards. Benchmarks call it before their timed lambda,
// which keeps the setup out of the rate.
Ours &ours()
{
    static Ours state;
    return state;
}

struct Theirs {
    mbedtls_ecdsa_context key;
    std::vector<unsigned char> hash = std::vector<unsigned char>(32, 0x5A);
    // ECDSA signatures are written here in DER. For P-256 that takes at most 72 bytes: a 2-byte
    // header and two integers of up to 2 + 33 bytes.
    unsigned char sig[80];
    size_t sigLen = 0;
    Theirs()
    {
        mbedtls_ecdsa_init(&key);
        // The group comes first, because reading the point below needs the curve's field size to
        // split the 65 bytes into their 0x04 prefix and two 32-byte coordinates.
        mbedtls_ecp_group_load(&key.grp, MBEDTLS_ECP_DP_SECP256R1);
        std::vector<unsigned char> d = unhex(kPrivate), q = unhex(kPeer);
        mbedtls_mpi_read_binary(&key.d, d.data(), d.size());
        mbedtls_ecp_point_read_binary(&key.grp, &key.Q, q.data(), q.size());
        mbedtls_ecdsa_write_signature(&key, MBEDTLS_MD_SHA256, hash.data(), 32, sig, &sigLen, bench_rng,
                                      nullptr);
    }
};

Theirs &theirs()
{
    static Theirs state;
    return state;
}

}  // namespace

VKBENCH_COMPARE("ecdsa_p256_sign_ops_s", "mbedtls_ecdsa_p256_sign_ops_s");
VKBENCH_COMPARE("ecdsa_p256_verify_ops_s", "mbedtls_ecdsa_p256_verify_ops_s");
VKBENCH_COMPARE("ecdh_p256_ops_s", "mbedtls_ecdh_p256_ops_s");

VKBENCH("ecdsa_p256_sign_ops_s")
{
    Ours &o = ours();
    return vkbench::ops_per_second([&] {
        unsigned char sig[80];
        uint32_t len = 0;
        // A call that fails early would look very fast, so an error ends the run rather than
        // yielding a false rate.
        if (psEccSignHash(nullptr, o.hash.data(), 32, sig, sizeof sig, &o.priv, &len, 0) != PS_SUCCESS)
            std::abort();
    });
}

VKBENCH("ecdsa_p256_verify_ops_s")
{
    Ours &o = ours();
    return vkbench::ops_per_second([&] {
        int32_t status = 0;
        psEccVerifyHash(nullptr, &o.priv, o.sig, o.sigLen, o.hash.data(), 32, &status);
        // The verdict arrives in status, which starts at 0 in each pass so that an earlier success
        // cannot carry over.
        if (status != 1)
            std::abort();
    });
}

VKBENCH("ecdh_p256_ops_s")
{
    Ours &o = ours();
    return vkbench::ops_per_second([&] {
        unsigned char secret[32];
        // The shared secret is the x coordinate, 32 bytes on P-256. The length is set again in
        // each pass because the call receives it by pointer.
        uint32_t len = sizeof secret;
        if (psEccGenSharedSecret(nullptr, &o.priv, &o.peer, secret, &len) != PS_SUCCESS)
            std::abort();
    });
}

VKBENCH("mbedtls_ecdsa_p256_sign_ops_s")
{
    Theirs &t = theirs();
    return vkbench::ops_per_second([&] {
        unsigned char sig[80];
        size_t len = 0;
        if (mbedtls_ecdsa_write_signature(&t.key, MBEDTLS_MD_SHA256, t.hash.data(), 32, sig, &len, bench_rng,
                                          nullptr) != 0)
            std::abort();
    });
}

VKBENCH("mbedtls_ecdsa_p256_verify_ops_s")
{
    Theirs &t = theirs();
    return vkbench::ops_per_second([&] {
        if (mbedtls_ecdsa_read_signature(&t.key, t.hash.data(), 32, t.sig, t.sigLen) != 0)
            std::abort();
    });
}

VKBENCH("mbedtls_ecdh_p256_ops_s")
{
    Theirs &t = theirs();
    return vkbench::ops_per_second([&] {
        // A new integer in each pass, so its allocation and release count towards the rate. The
        // random callback serves to blind the multiplication.
        mbedtls_mpi z;
        mbedtls_mpi_init(&z);
        mbedtls_ecdh_compute_shared(&t.key.grp, &z, &t.key.Q, &t.key.d, bench_rng, nullptr);
        mbedtls_mpi_free(&z);
    });
}
