// The private-key operations under Valgrind's memcheck with their secrets
// marked as undefined memory: a branch or a memory index that depends on a
// secret is reported as a use of undefined data, and memcheck's error exit
// code fails the run. Each operation runs once, on a small key. What an
// operation hands back is public and is marked defined before the test looks
// at it.
#include <gtest/gtest.h>

#include <valgrind/memcheck.h>

#include <vector>

#include "os_random_monitor.h"
#include "vkcrypto/core.h"
#include "vkcrypto/pubkey.h"
#include "vkcrypto/rsa.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The secure monitor's random words. While they are secret they are marked
// undefined, and the generator is seeded from them again when that changes, so
// that everything drawn from it (blinding values, nonces, drawn keys) is a
// secret too. Keys that mbed TLS generates are made while they are plain.
class Secret_random_monitor : public vktest::Os_random_monitor {
public:
    plat::Kernel_reply smc(const Smc_in &in, Smc_out &out) override
    {
        plat::Kernel_reply reply = Os_random_monitor::smc(in, out);
        if (secret_)
            VALGRIND_MAKE_MEM_UNDEFINED(&out[4], sizeof out[4]);
        return reply;
    }
    void set_secret(bool secret)
    {
        secret_ = secret;
        ASSERT_EQ(psGlobalRngInit(), 0);
    }

private:
    bool secret_ = false;
};

Secret_random_monitor monitor;

class Monitor_environment : public testing::Environment {
public:
    void SetUp() override { plat::set_local_kernel(&monitor); }
    void TearDown() override { plat::set_local_kernel(nullptr); }
};

const testing::Environment *const monitor_environment =
    testing::AddGlobalTestEnvironment(new Monitor_environment);

void mark_secret(const pstm_t &a)
{
    VALGRIND_MAKE_MEM_UNDEFINED(a.dp, static_cast<size_t>(a.alloc) * sizeof(pstm_digit));
}

void mark_public(const void *p, size_t len)
{
    VALGRIND_MAKE_MEM_DEFINED(p, len);
}

// ---- RSA ---------------------------------------------------------------

constexpr int32_t rsa_bits = 512;

// A generated key in its wrapper, with every private part marked secret.
struct Rsa_key {
    psPubKey_t *pub = psNewPubKey(nullptr);
    psRsaKey_t *key = &pub->key->rsa;
    Rsa_key()
    {
        pub->type = PS_RSA;
        monitor.set_secret(false);
        EXPECT_EQ(psRsaGenerateKey(nullptr, key, rsa_bits, 65537), PS_SUCCESS);
        pub->keysize = key->size;
        for (const pstm_t *secret : {&key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qP})
            mark_secret(*secret);
        monitor.set_secret(true);
    }
    Rsa_key(const Rsa_key &) = delete;
    Rsa_key &operator=(const Rsa_key &) = delete;
    ~Rsa_key() { psFreePubKey(pub); }
};

Bytes public_transform(const psRsaKey_t *key, const Bytes &in)
{
    Bytes out(key->size);
    uint32_t len = key->size;
    EXPECT_EQ(psRsaTransform(nullptr, in.data(), static_cast<uint32_t>(in.size()), out.data(), &len, key,
                             PS_RSA_PUBLIC),
              PS_SUCCESS);
    return out;
}

TEST(ConstantTime, RsaPrivateTransformWithAndWithoutCrt)
{
    Rsa_key k;
    Bytes in(k.key->size, 0x5A);
    in[0] = 0x01;
    for (int32_t optimized : {1, 0}) {
        k.key->optimized = optimized;
        Bytes out(k.key->size);
        uint32_t len = k.key->size;
        ASSERT_EQ(psRsaTransform(nullptr, in.data(), k.key->size, out.data(), &len, k.key, PS_RSA_PRIVATE),
                  PS_SUCCESS);
        mark_public(out.data(), out.size());
        EXPECT_EQ(public_transform(k.key, out), in) << "optimized " << optimized;
    }
}

TEST(ConstantTime, RsaSignatureAndDecryption)
{
    Rsa_key k;
    k.key->optimized = 1;
    const Bytes hash(32, 0x11);
    Bytes sig(k.key->size);
    ASSERT_EQ(psRsaSignDigest(nullptr, k.pub, hash.data(), 32, sig.data(), k.key->size, nullptr),
              static_cast<int32_t>(k.key->size));
    mark_public(sig.data(), sig.size());
    Bytes recovered(32);
    EXPECT_EQ(psRsaVerifyDigest(nullptr, k.pub, sig.data(), k.key->size, recovered.data(), 32, nullptr), 32);
    EXPECT_EQ(recovered, hash);

    // The encryption is the peer's business: its padding is drawn plain.
    const Bytes message = {'s', 'e', 'c', 'r', 'e', 't'};
    Bytes block(k.key->size), plain(k.key->size);
    monitor.set_secret(false);
    ASSERT_EQ(psRsaPublicEncrypt(nullptr, k.key, message.data(), 6, block.data(), k.key->size, nullptr),
              static_cast<int32_t>(k.key->size));
    monitor.set_secret(true);
    const int32_t len =
        psRsaPrivateDecrypt(nullptr, k.key, block.data(), k.key->size, plain.data(), k.key->size, nullptr);
    ASSERT_EQ(len, 6);
    mark_public(plain.data(), 6);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 6), message);
}

}  // namespace
