// RSA keys for tests: the 2048-bit private key of the Wycheproof PKCS#1
// decryption vectors, read through the PKCS#8 parser, and the same key as
// an mbed TLS context for differential checks.
#pragma once

#include <gtest/gtest.h>

#include <mbedtls/rsa.h>

#include "vkcrypto/pkcs.h"
#include "vkcrypto/pubkey.h"
#include "wycheproof.h"

namespace vktest {

// A parsed public-key wrapper released at the end of the scope.
struct PubKey {
    psPubKey_t *key = nullptr;
    PubKey() = default;
    PubKey(const PubKey &) = delete;
    PubKey &operator=(const PubKey &) = delete;
    ~PubKey() { psFreePubKey(key); }
    psRsaKey_t *rsa() const { return &key->key->rsa; }
};

inline nlohmann::json wycheproof_rsa_key_group()
{
    const nlohmann::json file = load_wycheproof("rsa_pkcs1_2048_test.json");
    if (!file.contains("testGroups"))
        return nlohmann::json::object();
    return file["testGroups"][0];
}

inline void load_wycheproof_key(PubKey *out)
{
    const nlohmann::json group = wycheproof_rsa_key_group();
    ASSERT_TRUE(group.contains("privateKeyPkcs8"));
    const Bytes der = unhex(group["privateKeyPkcs8"].get<std::string>());
    ASSERT_EQ(pkcs8ParsePrivKey(nullptr, der.data(), static_cast<uint32_t>(der.size()), nullptr, &out->key),
              PS_SUCCESS);
}

// The same key in mbed TLS.
struct MbedKey {
    mbedtls_rsa_context ctx;
    MbedKey() { mbedtls_rsa_init(&ctx, MBEDTLS_RSA_PKCS_V15, 0); }
    MbedKey(const MbedKey &) = delete;
    MbedKey &operator=(const MbedKey &) = delete;
    ~MbedKey() { mbedtls_rsa_free(&ctx); }

    void import(const psRsaKey_t &key)
    {
        const Bytes n = bytes_of(key.N), p = bytes_of(key.p), q = bytes_of(key.q), d = bytes_of(key.d),
                    e = bytes_of(key.e);
        ASSERT_EQ(mbedtls_rsa_import_raw(&ctx, n.data(), n.size(), p.data(), p.size(), q.data(), q.size(),
                                         d.data(), d.size(), e.data(), e.size()),
                  0);
        ASSERT_EQ(mbedtls_rsa_complete(&ctx), 0);
    }

    static Bytes bytes_of(const pstm_t &a)
    {
        Bytes out(static_cast<size_t>(pstm_unsigned_bin_size(&a)));
        EXPECT_EQ(pstm_to_unsigned_bin(nullptr, &a, out.data()), PS_SUCCESS);
        return out;
    }
};

// mbed TLS's random callback for its own operations in the tests.
inline int test_random(void *, unsigned char *out, size_t len)
{
    for (size_t i = 0; i < len; ++i)
        out[i] = static_cast<unsigned char>(std::rand());
    return 0;
}

}  // namespace vktest
