// RSA-2048 PKCS#1 v1.5 signing and verification against mbed TLS, and the
// parsing of a typical certificate with a 2048-bit RSA key.
#include <mbedtls/rsa.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench.h"
#include "vkcrypto/pubkey.h"
#include "vkcrypto/x509.h"

namespace {

// Times RSA signing and verification on one 2048-bit key held in both libraries' forms, and the
// parsing of a certificate made with that key. The first call of keys() generates the pair with
// mbed TLS, copies its numbers into the other library's key and signs a digest once; both verify
// benchmarks check that signature. Key and certificate are ready before timing starts. This
// callback supplies the randomness from a fixed seed, and since key generation draws first, each
// run gets the same key.
int bench_rng(void *, unsigned char *out, size_t len)
{
    static std::mt19937 gen(2048);
    for (size_t i = 0; i < len; ++i)
        out[i] = static_cast<unsigned char>(gen());
    return 0;
}

// One key pair in both libraries, a SHA-256 digest and its signature.
struct Keys {
    mbedtls_rsa_context theirs;
    psPubKey_t *ours = psNewPubKey(nullptr);
    std::vector<unsigned char> hash = std::vector<unsigned char>(32, 0x5A);
    std::vector<unsigned char> sig = std::vector<unsigned char>(256);

    Keys()
    {
        // The last argument, a hash identifier, has no effect with v1.5 padding.
        mbedtls_rsa_init(&theirs, MBEDTLS_RSA_PKCS_V15, 0);
        mbedtls_rsa_gen_key(&theirs, bench_rng, nullptr, 2048, 65537);
        ours->type = PS_RSA;
        psRsaKey_t &k = ours->key->rsa;
        copy(&theirs.N, &k.N);
        copy(&theirs.E, &k.e);
        copy(&theirs.D, &k.d);
        copy(&theirs.P, &k.p);
        copy(&theirs.Q, &k.q);
        // The CRT values are taken over as mbed TLS derived them: DP = D mod (P - 1), DQ = D mod
        // (Q - 1) and QP = the inverse of Q mod P. They belong to this order of P and Q, so
        // swapping the primes would break them.
        copy(&theirs.DP, &k.dP);
        copy(&theirs.DQ, &k.dQ);
        copy(&theirs.QP, &k.qP);
        // The modulus length in bytes, 2048 / 8 = 256, which is also the length of a signature.
        k.size = ours->keysize = 256;
        k.optimized = 1;
        mbedtls_rsa_pkcs1_sign(&theirs, bench_rng, nullptr, MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_SHA256, 32,
                               hash.data(), sig.data());
    }

    // Carries a number across as big-endian bytes, the form both libraries read and write.
    // mbedtls_mpi_size leaves out leading zeros, so the exponent 65537 travels as the three bytes
    // 01 00 01.
    static void copy(const mbedtls_mpi *from, pstm_t *to)
    {
        std::vector<unsigned char> bytes(mbedtls_mpi_size(from));
        mbedtls_mpi_write_binary(from, bytes.data(), bytes.size());
        pstm_init_for_read_unsigned_bin(nullptr, to, static_cast<uint32_t>(bytes.size()));
        pstm_read_unsigned_bin(to, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
};

Keys &keys()
{
    static Keys made;
    return made;
}

// A self-signed certificate of the key: names of three attributes, two-year
// validity, key usage and key identifiers, SHA-256 with RSA.
std::vector<unsigned char> typicalCertificate()
{
    Keys &k = keys();
    psX509Cert_t cert{};
    // X.509 counts versions from 0, so 2 means version 3, the one that allows extensions.
    cert.version = 2;
    unsigned char serial[] = {0x01, 0x7F, 0x33, 0x9A, 0x10, 0x42, 0x05, 0x77};
    // The record points at this function's local arrays here and below, so it must be encoded
    // before the function returns.
    cert.serialNumber = serial;
    cert.serialNumberLen = sizeof serial;
    // Each literal has a NUL of its own besides the one the language adds, so the text ends in
    // two.
    char cn[] = "Benchmark Certificate Authority\0", o[] = "Example Organisation\0", c[] = "DE\0";
    for (psDnAttributes_t *dn : {&cert.issuer, &cert.subject}) {
        dn->commonName = cn;
        dn->commonNameType = 12;
        dn->organization = o;
        dn->organizationType = 12;
        dn->country = c;
        dn->countryType = 19;
    }
    // UTCTime has two-digit years: these are the starts of 2024 and 2026.
    char notBefore[] = "240101000000Z", notAfter[] = "260101000000Z";
    cert.notBefore = notBefore;
    cert.notAfter = notAfter;
    cert.notBeforeTimeType = cert.notAfterTimeType = PS_X509_UTC_TIME;
    cert.publicKey = *k.ours;
    cert.pubKeyAlgorithm = 645;
    cert.certAlgorithm = cert.sigAlgorithm = 655;
    unsigned char keyId[20];
    std::memset(keyId, 0x42, sizeof keyId);
    // Subject and authority carry the same key identifier because the certificate is its own
    // issuer.
    cert.extensions.sk = {sizeof keyId, keyId};
    cert.extensions.ak.keyId = keyId;
    cert.extensions.ak.keyLen = sizeof keyId;
    cert.extensions.keyUsage = PS_KEY_USAGE_KEY_CERT_SIGN | PS_KEY_USAGE_CRL_SIGN;
    // One bit per extension, numbered by its constant; this marks key usage as critical.
    cert.extensions.critFlags = 1u << PS_EXT_KEY_USAGE;
    std::vector<unsigned char> der(2048);
    const int32_t len = psX509ExportCertBinary(nullptr, &cert, k.ours, der.data(), 2048);
    // Cuts the 2048-byte buffer to the encoded length; a result of 0 or below gives an empty
    // vector.
    der.resize(len > 0 ? static_cast<size_t>(len) : 0);
    return der;
}

}  // namespace

VKBENCH_COMPARE("rsa2048_sign_ops_s", "mbedtls_rsa2048_sign_ops_s");
VKBENCH_COMPARE("rsa2048_verify_ops_s", "mbedtls_rsa2048_verify_ops_s");

VKBENCH("rsa2048_sign_ops_s")
{
    Keys &k = keys();
    // A signature is as long as the modulus, 256 bytes. The buffer is allocated once, outside the
    // timing.
    std::vector<unsigned char> out(256);
    return vkbench::ops_per_second(
        [&] { psRsaSignDigest(nullptr, k.ours, k.hash.data(), 32, out.data(), 256, nullptr); });
}

VKBENCH("rsa2048_verify_ops_s")
{
    Keys &k = keys();
    std::vector<unsigned char> digest(32);
    return vkbench::ops_per_second(
        [&] { psRsaVerifyDigest(nullptr, k.ours, k.sig.data(), 256, digest.data(), 32, nullptr); });
}

VKBENCH("mbedtls_rsa2048_sign_ops_s")
{
    Keys &k = keys();
    std::vector<unsigned char> out(256);
    return vkbench::ops_per_second([&] {
        mbedtls_rsa_pkcs1_sign(&k.theirs, bench_rng, nullptr, MBEDTLS_RSA_PRIVATE, MBEDTLS_MD_SHA256, 32,
                               k.hash.data(), out.data());
    });
}

VKBENCH("mbedtls_rsa2048_verify_ops_s")
{
    Keys &k = keys();
    return vkbench::ops_per_second([&] {
        // The public-key operation uses no random numbers, so no callback is passed.
        mbedtls_rsa_pkcs1_verify(&k.theirs, nullptr, nullptr, MBEDTLS_RSA_PUBLIC, MBEDTLS_MD_SHA256, 32,
                                 k.hash.data(), k.sig.data());
    });
}

VKBENCH("x509_parse_ops_s")
{
    const std::vector<unsigned char> der = typicalCertificate();
    return vkbench::ops_per_second([&] {
        // Each pass parses into a new record and frees it, so the rate covers both.
        psX509Cert_t *cert = nullptr;
        psX509ParseCert(nullptr, der.data(), static_cast<uint32_t>(der.size()), &cert, 0);
        psX509FreeCert(cert);
    });
}
