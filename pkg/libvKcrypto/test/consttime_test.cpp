// The private-key operations under Valgrind's memcheck with their secrets
// marked as undefined memory: a branch or a memory index that depends on a
// secret is reported as a use of undefined data, and memcheck's error exit
// code fails the run. Each operation runs once, on a small key. What an
// operation hands back is public and is marked defined before the test looks
// at it.
#include <gtest/gtest.h>

#include <valgrind/memcheck.h>

#include <vector>

#include "ecc_test_util.h"
#include "os_random_monitor.h"
#include "provider_handle.h"
#include "rfc5114_groups.h"
#include "vkcrypto/core.h"
#include "vkcrypto/dh.h"
#include "vkcrypto/dsa.h"
#include "vkcrypto/pubkey.h"
#include "vkcrypto/rsa.h"

namespace {

using vktest::Bytes;
using vktest::Handle;
using vktest::read_hex;
using vktest::unhex;

// The secure monitor's random words. While they are secret they are marked
// undefined, and the generator is seeded from them again when that changes, so
// that everything drawn from it (blinding values, nonces, drawn keys) is a
// secret too. Keys that mbed TLS generates are made while they are plain.
class Secret_random_monitor : public vktest::Os_random_monitor {
public:
    // The base class fetches the words first and the marking follows, since storing a value would
    // make the memory defined again. Marking changes only memcheck's record, not the value, so the
    // generator still works on real random data. Only out[4] is marked; the other outputs can be
    // tested by branches without a report.
    plat::Kernel_reply smc(const Smc_in &in, Smc_out &out) override
    {
        plat::Kernel_reply reply = Os_random_monitor::smc(in, out);
        if (secret_)
            VALGRIND_MAKE_MEM_UNDEFINED(&out[4], sizeof out[4]);
        return reply;
    }
    // The flag must change before the reseed, because the reseed draws its words through smc. The
    // ASSERT leaves only this function on failure; the calling test goes on.
    void set_secret(bool secret)
    {
        secret_ = secret;
        ASSERT_EQ(psGlobalRngInit(), 0);
    }

private:
    // Starts false, so words drawn before the first set_secret call are plain. The value carries
    // over from test to test, which is why each test sets it itself or through Rsa_key.
    bool secret_ = false;
};

Secret_random_monitor monitor;

// Installs the monitor before the first test runs and withdraws the pointer after the last one.
class Monitor_environment : public testing::Environment {
public:
    void SetUp() override { plat::set_local_kernel(&monitor); }
    void TearDown() override { plat::set_local_kernel(nullptr); }
};

// Registration happens during static initialisation, ahead of RUN_ALL_TESTS. Googletest takes
// ownership of the environment, so nothing here deletes it.
const testing::Environment *const monitor_environment =
    testing::AddGlobalTestEnvironment(new Monitor_environment);

// Covers all allocated digits, not only those in use. The fields of the structure itself, such as
// alloc and the sign, stay defined, so the size of a number does not count as secret.
void mark_secret(const pstm_t &a)
{
    VALGRIND_MAKE_MEM_UNDEFINED(a.dp, static_cast<size_t>(a.alloc) * sizeof(pstm_digit));
}

// Only the contents become secret; the size of the vector stays defined.
void mark_secret(const Bytes &b)
{
    VALGRIND_MAKE_MEM_UNDEFINED(b.data(), b.size());
}

// Needed on each result before a comparison, since comparing undefined bytes would itself be
// reported.
void mark_public(const void *p, size_t len)
{
    VALGRIND_MAKE_MEM_DEFINED(p, len);
}

void mark_public(const Bytes &b)
{
    mark_public(b.data(), b.size());
}

uint32_t size32(const Bytes &b)
{
    return static_cast<uint32_t>(b.size());
}

// ---- RSA ---------------------------------------------------------------

constexpr int32_t rsa_bits = 512;

// A generated key in its wrapper, with every private part marked secret.
struct Rsa_key {
    // Owns the whole key; key below points into it and must therefore be declared after it.
    psPubKey_t *pub = psNewPubKey(nullptr);
    psRsaKey_t *key = &pub->key->rsa;
    Rsa_key()
    {
        pub->type = PS_RSA;
        // Prime search branches on its random candidates, so generation has to run on plain words.
        // The parts are marked only afterwards.
        monitor.set_secret(false);
        EXPECT_EQ(psRsaGenerateKey(nullptr, key, rsa_bits, 65537), PS_SUCCESS);
        // The generator fills the inner RSA key only, so the wrapper's size is copied by hand; 512
        // bits make it 64 bytes.
        pub->keysize = key->size;
        for (const pstm_t *secret : {&key->d, &key->p, &key->q, &key->dP, &key->dQ, &key->qP})
            mark_secret(*secret);
        // From here on, values drawn from the generator, such as blinding values, are secret as
        // well. Tests that need plain randomness must switch it off and on again.
        monitor.set_secret(true);
    }
    // A copy would free the same wrapper a second time.
    Rsa_key(const Rsa_key &) = delete;
    Rsa_key &operator=(const Rsa_key &) = delete;
    ~Rsa_key() { psFreePubKey(pub); }
};

// Applies the public operation to the result of a private one, which must give back the original
// input. Its input has to be marked public first.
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
    // The input, read as a number, must be below the modulus. A first byte of 0x01 keeps it below
    // a modulus that uses all 512 bits.
    in[0] = 0x01;
    // Runs the same key and input with the flag on and off, so that both forms of the private
    // operation are observed.
    for (int32_t optimized : {1, 0}) {
        k.key->optimized = optimized;
        Bytes out(k.key->size);
        uint32_t len = k.key->size;
        ASSERT_EQ(psRsaTransform(nullptr, in.data(), k.key->size, out.data(), &len, k.key, PS_RSA_PRIVATE),
                  PS_SUCCESS);
        // The output is computed from secret digits and is still undefined here; the public
        // operation and the comparison would both be reported without this.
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
    // Verification hands back the 32 digest bytes recovered from the signature, so the test
    // compares them as well as the returned length.
    EXPECT_EQ(psRsaVerifyDigest(nullptr, k.pub, sig.data(), k.key->size, recovered.data(), 32, nullptr), 32);
    EXPECT_EQ(recovered, hash);

    // The encryption is the peer's business: its padding is drawn plain.
    const Bytes message = {'s', 'e', 'c', 'r', 'e', 't'};
    Bytes block(k.key->size), plain(k.key->size);
    monitor.set_secret(false);
    ASSERT_EQ(psRsaPublicEncrypt(nullptr, k.key, message.data(), 6, block.data(), k.key->size, nullptr),
              static_cast<int32_t>(k.key->size));
    // Back to secret words before the decryption, so that what it draws is treated as secret.
    monitor.set_secret(true);
    const int32_t len =
        psRsaPrivateDecrypt(nullptr, k.key, block.data(), k.key->size, plain.data(), k.key->size, nullptr);
    // The length is not marked public, so the test also requires that the decryption returns it as
    // a defined value.
    ASSERT_EQ(len, 6);
    // Only the 6 message bytes are released; the rest of plain is not looked at.
    mark_public(plain.data(), 6);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 6), message);
}

// ---- Elliptic curves --------------------------------------------------------

// The smallest curve with A = -3 and one with a general A.
const char *const ec_curves[] = {"ECC-192", "BP-224"};

// A key pair drawn from the secret random words.
struct Ec_key {
    // Filled in by the key generation. It stays null if that fails, which the constructor and the
    // tests check before using it.
    psEccKey_t *key = nullptr;
    explicit Ec_key(const char *curve)
    {
        EXPECT_EQ(psEccMakeKeyEx(nullptr, &key, vktest::curve_named(curve), nullptr), PS_SUCCESS);
        // Marks the scalar whatever state the generation left it in. The public point is not
        // marked here.
        if (key != nullptr)
            mark_secret(key->k);
    }
    Ec_key(const Ec_key &) = delete;
    Ec_key &operator=(const Ec_key &) = delete;
    ~Ec_key() { psEccFreeKey(&key); }
};

TEST(ConstantTime, EcKeyGenerationSigningAndAgreement)
{
    // Has to come before the keys are made: unlike Rsa_key, Ec_key does not switch the monitor
    // itself.
    monitor.set_secret(true);
    for (const char *curve : ec_curves) {
        SCOPED_TRACE(curve);
        Ec_key a(curve), b(curve);
        ASSERT_NE(a.key, nullptr);
        ASSERT_NE(b.key, nullptr);
        const Bytes hash(32, 0x42);
        Bytes sig(80);
        uint32_t len = 0;
        ASSERT_EQ(psEccSignHash(nullptr, hash.data(), 32, sig.data(), size32(sig), a.key, &len, 0),
                  PS_SUCCESS);
        // len is used without being marked, so signing must return a defined length even though
        // the signature bytes are not yet public.
        sig.resize(len);
        mark_public(sig);
        int32_t status = 0;
        // Two separate results: the return value says that the check could be carried out, and
        // status, which starts at 0, says whether the signature matched.
        EXPECT_EQ(psEccVerifyHash(nullptr, a.key, sig.data(), len, hash.data(), 32, &status), PS_SUCCESS);
        EXPECT_EQ(status, 1);

        const uint32_t size = static_cast<uint32_t>(a.key->curve->size);
        Bytes ab(size), ba(size);
        // The lengths go in as the capacity of the buffers, one field element each.
        uint32_t abLen = size, baLen = size;
        // Each side combines its own private key with the other's public point, so both calls must
        // reach the same secret.
        ASSERT_EQ(psEccGenSharedSecret(nullptr, a.key, b.key, ab.data(), &abLen), PS_SUCCESS);
        ASSERT_EQ(psEccGenSharedSecret(nullptr, b.key, a.key, ba.data(), &baLen), PS_SUCCESS);
        mark_public(ab);
        mark_public(ba);
        EXPECT_EQ(ab, ba);
    }
}

// A key pair from the provider's key generation; d comes back secret.
struct Provider_ec_key {
    // Sized to the field at first, then cut to the lengths the provider reports. d is marked after
    // that, so the mark covers exactly the bytes in use.
    Bytes x, y, d;
    explicit Provider_ec_key(uint32_t alg, uint32_t size) : x(size), y(size), d(size)
    {
        Handle h(VK_PF_CP_CLASS_KEYGEN, alg);
        uint32_t xLen = size, yLen = size, dLen = size;
        EXPECT_EQ(vk_pf_cp_kg_ecc(h, x.data(), &xLen, y.data(), &yLen, d.data(), &dLen), 0);
        x.resize(xLen);
        y.resize(yLen);
        d.resize(dLen);
        mark_secret(d);
    }
};

TEST(ConstantTime, ProviderEcdsaAndEcdh)
{
    monitor.set_secret(true);
    // 24 bytes are the 192 bits of the curve; the 28 used further down are 224 bits.
    Provider_ec_key signer(VK_PF_CP_KG_ECC192, 24);
    Handle sign(VK_PF_CP_CLASS_PUBKEY, VK_PF_CP_ECDSA_ECC192);
    const Bytes hash(24, 0x24);
    Bytes sig(72);
    uint32_t sigLen = size32(sig);
    ASSERT_EQ(vk_pf_cp_ac_ecdsasign(sign, signer.d.data(), size32(signer.d), nullptr, 0, nullptr, 0,
                                    hash.data(), 24, sig.data(), &sigLen),
              0);
    // Only the sigLen bytes that were written are released, and only those are passed to the
    // verification.
    mark_public(sig.data(), sigLen);
    EXPECT_EQ(vk_pf_cp_ac_ecdsavfy(sign, signer.x.data(), size32(signer.x), signer.y.data(), size32(signer.y),
                                   hash.data(), 24, sig.data(), sigLen),
              0);

    // Chosen by its distance from the ECC-192 constant, so it depends on the order of those
    // constants: inserting one between them would select another curve.
    const uint32_t bp224 = VK_PF_CP_KG_ECC192 + 5;
    Provider_ec_key a(bp224, 28), b(bp224, 28);
    Handle agree(VK_PF_CP_CLASS_PUBKEY, VK_PF_CP_ECDH_BP224);
    Bytes ab(28), ba(28);
    uint32_t abLen = 28, baLen = 28;
    // The private value and both coordinates of the own key come first, then the peer's point. The
    // second call swaps the roles.
    ASSERT_EQ(vk_pf_cp_ac_ecdh(agree, a.d.data(), size32(a.d), a.x.data(), size32(a.x), a.y.data(),
                               size32(a.y), b.x.data(), size32(b.x), b.y.data(), size32(b.y), ab.data(),
                               &abLen),
              0);
    ASSERT_EQ(vk_pf_cp_ac_ecdh(agree, b.d.data(), size32(b.d), b.x.data(), size32(b.x), b.y.data(),
                               size32(b.y), a.x.data(), size32(a.x), a.y.data(), size32(a.y), ba.data(),
                               &baLen),
              0);
    mark_public(ab);
    mark_public(ba);
    EXPECT_EQ(ab, ba);
}

// ---- Diffie-Hellman and DSA ----------------------------------------------------

// The 1024-bit group with its 160-bit subgroup; its example keys serve DSA too.
const vktest::Dh_example &group = vktest::rfc5114_examples[0];

// A DH key of the test, both halves released at the end of the scope.
struct Dh_key {
    psDhKey_t key{};
    // Sets the type itself because not every key here has one: peer below only gets its public
    // half. Zero initialisation of key keeps the half that was not filled in a known state for the
    // clearing.
    ~Dh_key()
    {
        key.type = PS_DH_PRIVATE;
        psDhClearKey(&key);
    }
};

// Computes the shared secret and returns it as public data. The length is released before the
// resize, because resizing branches on it.
Bytes agree(const psDhKey_t &priv, const psDhKey_t &pub, const Bytes &p)
{
    Bytes out(p.size());
    uint32_t len = size32(out);
    EXPECT_EQ(psDhGenSharedSecret(nullptr, &priv, &pub, p.data(), size32(p), out.data(), &len), PS_SUCCESS);
    mark_public(&len, sizeof len);
    out.resize(len);
    mark_public(out);
    return out;
}

TEST(ConstantTime, DhKeyGenerationAndAgreement)
{
    monitor.set_secret(true);
    const Bytes p = unhex(group.p), g = unhex(group.g), q = unhex(group.q);
    Dh_key a, b;
    for (Dh_key *k : {&a, &b}) {
        // Both keys are drawn from the secret generator, in the subgroup given by q, so the
        // generation itself is observed too.
        ASSERT_EQ(psDhMakeKeyEx(nullptr, size32(q), p.data(), size32(p), g.data(), size32(g), q.data(),
                                size32(q), 0, &k->key, nullptr),
                  PS_SUCCESS);
        mark_secret(k->key.priv);
    }
    EXPECT_EQ(agree(a.key, b.key, p), agree(b.key, a.key, p));

    // Known answer: one side's private value and the other side's public value must give the
    // published secret. Only the needed half of each key is filled.
    Dh_key known, peer;
    read_hex(&known.key.priv, group.xA);
    read_hex(&peer.key.pub, group.yB);
    known.key.type = PS_DH_PRIVATE;
    // Marked after read_hex, since the digits it stores would count as defined again.
    mark_secret(known.key.priv);
    EXPECT_EQ(agree(known.key, peer.key, p), unhex(group.z));
}

struct Dsa_params {
    psDsaParams params{};
    Dsa_params()
    {
        read_hex(&params.p, group.p);
        read_hex(&params.q, group.q);
        read_hex(&params.g, group.g);
    }
    // The numbers own their digits, so a copy would lead to clearing them twice.
    Dsa_params(const Dsa_params &) = delete;
    Dsa_params &operator=(const Dsa_params &) = delete;
    ~Dsa_params() { pstm_clear_list(&params.p, &params.q, &params.g); }
};

TEST(ConstantTime, DsaKeyGenerationAndSigning)
{
    monitor.set_secret(true);
    Dsa_params d;
    psDsaKey key{};
    // Generation runs on secret random words; x is marked once more afterwards, so signing starts
    // from a secret key in any case.
    ASSERT_EQ(psDsaMakeKey(nullptr, &key, &d.params, nullptr), PS_SUCCESS);
    mark_secret(key.x);
    const Bytes hash(32, 0x33);
    psDsaSignature sig{};
    ASSERT_EQ(psDsaSign(nullptr, &key, &d.params, hash.data(), 32, &sig, nullptr), PS_SUCCESS);
    // r and s are released over all allocated digits, the same range that mark_secret covers,
    // because verification reads and compares them.
    for (const pstm_t *v : {&sig.r, &sig.s})
        mark_public(v->dp, static_cast<size_t>(v->alloc) * sizeof(pstm_digit));
    EXPECT_EQ(psDsaVerify(nullptr, &key, &d.params, hash.data(), 32, &sig), PS_SUCCESS);
    pstm_clear_list(&key.x, &key.y, &sig.r, &sig.s);
}

TEST(ConstantTime, ProviderDhAndDsa)
{
    monitor.set_secret(true);
    const Bytes p = unhex(group.p), q = unhex(group.q), g = unhex(group.g);
    const Bytes yA = unhex(group.yA), yB = unhex(group.yB);
    // The example key serves twice: as the DH private value against yB, and as the DSA signing key
    // whose signature is checked with its public value yA.
    Bytes x = unhex(group.xA);
    mark_secret(x);

    Handle dh(VK_PF_CP_CLASS_PUBKEY, VK_PF_CP_DH);
    Bytes secret(p.size());
    uint32_t len = size32(secret);
    // len holds the capacity on entry and the length of the secret afterwards; it is released
    // before the resize uses it.
    ASSERT_EQ(vk_pf_cp_ac_dh(dh, x.data(), size32(x), yB.data(), size32(yB), p.data(), size32(p),
                             secret.data(), &len),
              0);
    mark_public(&len, sizeof len);
    secret.resize(len);
    mark_public(secret);
    EXPECT_EQ(secret, unhex(group.z));

    Handle dsa(VK_PF_CP_CLASS_PUBKEY, VK_PF_CP_DSA);
    const Bytes hash(20, 0x55);
    // Room for r and s, each as long as q: with the 160-bit subgroup that is 2 * 20 = 40 bytes.
    Bytes sig(2 * q.size());
    uint32_t sigLen = size32(sig);
    ASSERT_EQ(vk_pf_cp_ac_dsasign(dsa, p.data(), size32(p), q.data(), size32(q), g.data(), size32(g),
                                  x.data(), size32(x), hash.data(), 20, sig.data(), &sigLen),
              0);
    // Releases the whole buffer; sigLen itself is passed on unmarked, so it has to come back
    // defined.
    mark_public(sig);
    EXPECT_EQ(vk_pf_cp_ac_dsavfy(dsa, p.data(), size32(p), q.data(), size32(q), g.data(), size32(g),
                                 yA.data(), size32(yA), hash.data(), 20, sig.data(), sigLen),
              0);
}

}  // namespace
