// The Wycheproof PKCS#1 v1.5 signature and decryption vectors.
#include <gtest/gtest.h>

#include <set>

#include "rsa_test_key.h"
#include "switchable_monitor.h"
#include "vkcrypto/digest.h"
#include "vkcrypto/rsa.h"

namespace {

using vktest::Bytes;

// A public RSA key from the hex modulus and exponent of a test group.
struct PublicKey {
    // This member initializer runs before the constructor body, so the wrapper exists by the time
    // the body fills in its RSA key.
    psPubKey_t *wrapper = psNewPubKey(nullptr);
    PublicKey(const std::string &modulus, const std::string &exponent)
    {
        wrapper->type = PS_RSA;
        psRsaKey_t &k = wrapper->key->rsa;
        read(&k.N, vktest::unhex(modulus));
        read(&k.e, vktest::unhex(exponent));
        // The size is counted from the parsed number rather than from the hex text, so leading
        // zero bytes do not count: a modulus written as 00 followed by 256 bytes gives 256. The
        // signature test compares signature lengths with this value.
        k.size = static_cast<uint32_t>(pstm_unsigned_bin_size(&k.N));
        wrapper->keysize = k.size;
    }
    PublicKey(const PublicKey &) = delete;
    PublicKey &operator=(const PublicKey &) = delete;
    ~PublicKey() { psFreePubKey(wrapper); }

    // ASSERT_EQ returns from the enclosing function, which must return void, so it cannot stand in
    // the constructor itself. A failure here ends only this read; the constructor carries on and
    // the test is marked as failed.
    static void read(pstm_t *a, const Bytes &bytes)
    {
        ASSERT_EQ(pstm_init_for_read_unsigned_bin(nullptr, a, static_cast<uint32_t>(bytes.size())), 0);
        ASSERT_EQ(pstm_read_unsigned_bin(a, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
    }
};

TEST(RsaWycheproof, Pkcs1SignaturesWithSha256)
{
    const nlohmann::json file = vktest::load_wycheproof("rsa_signature_2048_sha256_test.json");
    ASSERT_TRUE(file.contains("testGroups"));
    int checked = 0;
    for (const auto &group : file["testGroups"]) {
        PublicKey key(group["publicKey"]["modulus"].get<std::string>(),
                      group["publicKey"]["publicExponent"].get<std::string>());
        const uint32_t size = key.wrapper->key->rsa.size;
        for (const auto &test : group["tests"]) {
            const Bytes msg = vktest::unhex(test["msg"].get<std::string>());
            const Bytes sig = vktest::unhex(test["sig"].get<std::string>());
            Bytes hash(32), recovered(32);
            psDigestContext_t ctx;
            psSha256Init(&ctx);
            psSha256Update(&ctx, msg.data(), static_cast<uint32_t>(msg.size()));
            psSha256Final(&ctx, hash.data());
            // The length test comes first, so a signature that is shorter or longer than the
            // modulus counts as refused without reaching the verifier. After that the call must
            // return 32, the length of a SHA-256 digest, and the recovered digest must equal the
            // one computed from the message.
            const bool verified =
                sig.size() == size &&
                psRsaVerifyDigest(nullptr, key.wrapper, sig.data(), static_cast<uint32_t>(sig.size()),
                                  recovered.data(), 32, nullptr) == 32 &&
                recovered == hash;
            const std::string result = test["result"].get<std::string>();
            // "acceptable" cases (a DigestInfo without its NULL parameters) are refused:
            // the block must be exactly the one RFC 8017 encodes.
            EXPECT_EQ(verified, result == "valid") << "tcId " << test["tcId"] << " " << test["comment"];
            ++checked;
        }
    }
    // A file with empty groups would run no checks and still pass, so a minimum number of cases is
    // required.
    EXPECT_GT(checked, 200);
}

TEST(RsaWycheproof, Pkcs1Decryption)
{
    // Declared ahead of the loop so that it stays installed as the local kernel for the
    // private-key operations and is removed only after the keys, which live inside the loop, have
    // been released.
    vktest::SwitchableMonitor monitor;
    const nlohmann::json file = vktest::load_wycheproof("rsa_pkcs1_2048_test.json");
    ASSERT_TRUE(file.contains("testGroups"));
    int checked = 0;
    for (const auto &group : file["testGroups"]) {
        const Bytes der = vktest::unhex(group["privateKeyPkcs8"].get<std::string>());
        vktest::PubKey key;
        ASSERT_EQ(
            pkcs8ParsePrivKey(nullptr, der.data(), static_cast<uint32_t>(der.size()), nullptr, &key.key),
            PS_SUCCESS);
        for (const auto &test : group["tests"]) {
            Bytes ct = vktest::unhex(test["ct"].get<std::string>());
            const Bytes msg = vktest::unhex(test["msg"].get<std::string>());
            // A block of a 2048-bit key is 256 bytes and PKCS#1 v1.5 padding takes at least 11 of
            // them, so the longest possible message, 245 bytes, fits.
            Bytes out(256);
            const int32_t rc =
                psRsaPrivateDecrypt(nullptr, key.rsa(), ct.data(), static_cast<uint32_t>(ct.size()),
                                    out.data(), static_cast<uint32_t>(out.size()), nullptr);
            // The sign of rc has to be tested before it is used as a length, because begin() plus
            // a negative value would leave the buffer. An rc of 0 is a success with an empty
            // message and matches an empty msg.
            const bool decrypted = rc >= 0 && Bytes(out.begin(), out.begin() + rc) == msg;
            EXPECT_EQ(decrypted, test["result"].get<std::string>() == "valid")
                << "tcId " << test["tcId"] << " " << test["comment"] << " rc " << rc;
            // A refusal must also use one of these three codes; another negative value fails the
            // test even where the case is meant to be refused.
            if (rc < 0) {
                EXPECT_TRUE(rc == PS_FAILURE || rc == PS_LIMIT_FAIL || rc == PS_ARG_FAIL) << rc;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
}

}  // namespace
