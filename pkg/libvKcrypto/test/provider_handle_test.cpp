// Crypto-provider handles: which (class, id) pairs open, and the state
// machine of a handle (start, update, finish, reuse, close) for every class
// that keeps an operation.
#include <gtest/gtest.h>

#include <functional>

#include "provider_test_util.h"

namespace {

using vktest::Bytes;
using vktest::Handle;

// Both ends belong to the range. The table of refused ids uses first alone and leaves last at 0.
struct Id_range {
    uint32_t cls, first, last;
};

// Every id the provider offers, by class.
const Id_range kOffered[] = {
    {1, 0x1000, 0x1006}, {2, 0x2000, 0x200A}, {3, 0x3000, 0x300C}, {4, 0x4000, 0x4001},
    {5, 0x5000, 0x501A}, {5, 0x501C, 0x501F}, {5, 0x5100, 0x5106}, {6, 0x6000, 0x6001},
    {6, 0x6003, 0x600B}, {6, 0x600D, 0x600E}, {7, 0x7004, 0x7004},
};

// The class and the id must match in the same row, so a valid id under another class counts as not
// offered.
bool offered(uint32_t cls, uint32_t alg)
{
    for (const Id_range &r : kOffered) {
        if (r.cls == cls && alg >= r.first && alg <= r.last)
            return true;
    }
    return false;
}

TEST(ProviderOpen, OpensExactlyTheOfferedPairs)
{
    // Classes 0 and 8 lie just outside the used ones, and the ids run from below the first to
    // above the last. That makes 9 x 29185 = 262665 pairs. ASSERT stops at the first wrong pair,
    // so one mistake does not fill the log.
    for (uint32_t cls = 0; cls <= 8; ++cls) {
        for (uint32_t alg = 0x0F00; alg <= 0x8100; ++alg) {
            vk_pf_cp_ctx *h = nullptr;
            const int rc = vk_pf_cp_open(&h, cls, alg);
            if (offered(cls, alg)) {
                ASSERT_EQ(rc, 0) << cls << " " << std::hex << alg;
                ASSERT_NE(h, nullptr);
            } else {
                ASSERT_EQ(rc, -1) << cls << " " << std::hex << alg;
                ASSERT_EQ(h, nullptr);
            }
            // For a refused pair h is still null, and closing null returns 0.
            EXPECT_EQ(vk_pf_cp_close(h), 0);
        }
    }
}

TEST(ProviderOpen, RefusedIdsOfTheInterface)
{
    // The first three are the holes between the ranges of kOffered. The other two are ids of
    // classes 7 and 8 that are not offered.
    const Id_range refused[] = {
        {6, 0x6002, 0}, {6, 0x600C, 0}, {5, 0x501B, 0}, {7, 0x7000, 0}, {8, 0x8000, 0}};
    for (const Id_range &r : refused) {
        vk_pf_cp_ctx *h = nullptr;
        EXPECT_EQ(vk_pf_cp_open(&h, r.cls, r.first), -1);
        EXPECT_EQ(h, nullptr);
    }
    EXPECT_EQ(vk_pf_cp_open(nullptr, 1, 0x1003), -1);
    EXPECT_EQ(vk_pf_cp_close(nullptr), 0);
}

// One operation of a class, as the three calls of its state machine.
struct Operation {
    const char *name;
    uint32_t cls, alg;
    // Each call takes the handle alone, with the other arguments fixed inside, so one test body
    // can drive every class.
    std::function<int(vk_pf_cp_ctx *)> start, update, finish;
};

const Bytes kKey(16, 0x11);
const Bytes kIv(16, 0x22);
const Bytes kData(32, 0x33);
// All operations share these buffers. Bytes beyond what an operation writes keep their old values,
// which is harmless when two runs of the same operation are compared.
Bytes g_out(64);
Bytes g_tag(16);

// 32 bytes are two whole AES blocks, as the CBC id demands of an update.
int cipher_update(vk_pf_cp_ctx *h)
{
    uint32_t len = 64;
    return vk_pf_cp_sc_update(h, kData.data(), 32, g_out.data(), &len);
}

int cipher_finish(vk_pf_cp_ctx *h)
{
    uint32_t len = 64;
    return vk_pf_cp_sc_finish(h, kData.data(), 16, g_out.data(), &len);
}

int mac_finish(vk_pf_cp_ctx *h)
{
    uint32_t len = 64;
    return vk_pf_cp_mac_finish(h, g_out.data(), &len);
}

int aead_update(vk_pf_cp_ctx *h)
{
    uint32_t len = 64;
    return vk_pf_cp_ae_update(h, kData.data(), 32, g_out.data(), &len);
}

// The 8 bytes here and the 32 of aead_update make the 40 that the CCM start announces. Changing
// one of the three numbers breaks the ccm row.
int aead_finish(vk_pf_cp_ctx *h)
{
    uint32_t len = 64;
    uint32_t tag_len = 16;
    return vk_pf_cp_ae_finish(h, kData.data(), 8, g_out.data(), &len, g_tag.data(), &tag_len);
}

const Operation kOperations[] = {
    {"digest", 1, 0x1003, vk_pf_cp_md_start,
     [](vk_pf_cp_ctx *h) { return vk_pf_cp_md_update(h, kData.data(), 32); },
     [](vk_pf_cp_ctx *h) {
         uint32_t len = 64;
         return vk_pf_cp_md_finish(h, g_out.data(), &len);
     }},
    {"cipher", 2, 0x2001,
     [](vk_pf_cp_ctx *h) { return vk_pf_cp_sc_start(h, kKey.data(), 16, kIv.data(), 16, 1); }, cipher_update,
     cipher_finish},
    {"hmac", 3, 0x3003, [](vk_pf_cp_ctx *h) { return vk_pf_cp_mac_start(h, kKey.data(), 16, nullptr, 0); },
     [](vk_pf_cp_ctx *h) { return vk_pf_cp_mac_update(h, kData.data(), 32); }, mac_finish},
    {"cmac", 3, 0x3007, [](vk_pf_cp_ctx *h) { return vk_pf_cp_mac_start(h, kKey.data(), 16, nullptr, 0); },
     [](vk_pf_cp_ctx *h) { return vk_pf_cp_mac_update(h, kData.data(), 32); }, mac_finish},
    {"gcm", 4, 0x4000,
     [](vk_pf_cp_ctx *h) { return vk_pf_cp_ae_start(h, kKey.data(), 16, kIv.data(), 12, 1, 16, 0, 0); },
     aead_update, aead_finish},
    {"ccm", 4, 0x4001,
     [](vk_pf_cp_ctx *h) {
         // The AAD is part of the start step, because CCM refuses text until the 4 announced bytes
         // are in. A failed start returns its own code and skips the AAD call.
         const int rc = vk_pf_cp_ae_start(h, kKey.data(), 16, kIv.data(), 12, 1, 16, 4, 40);
         return rc != 0 ? rc : vk_pf_cp_ae_update_aad(h, kData.data(), 4);
     },
     aead_update, aead_finish},
};

class HandleStates : public testing::TestWithParam<Operation> {};

// The result of one whole operation on a handle.
Bytes run_once(const Operation &op, vk_pf_cp_ctx *h)
{
    // The checks are EXPECT, as the function returns a value. It returns all 64 bytes of g_out,
    // where finish has written over the beginning of what update left.
    EXPECT_EQ(op.start(h), 0);
    EXPECT_EQ(op.update(h), 0);
    EXPECT_EQ(op.finish(h), 0);
    return Bytes(g_out.begin(), g_out.end());
}

TEST_P(HandleStates, StartUpdateFinishReuse)
{
    const Operation &op = GetParam();
    Handle h(op.cls, op.alg);
    EXPECT_EQ(op.update(h), -1) << "update before start";
    EXPECT_EQ(op.finish(h), -1) << "finish before start";
    const Bytes first = run_once(op, h);
    EXPECT_EQ(op.update(h), -1) << "update after finish";
    EXPECT_EQ(op.finish(h), -1) << "finish after finish";
    // Equal output means that nothing of the first operation, such as its chaining value or
    // counter, is carried into the second.
    EXPECT_EQ(run_once(op, h), first) << "a finished handle starts again";
}

TEST_P(HandleStates, StartRestartsAnOperation)
{
    const Operation &op = GetParam();
    Handle h(op.cls, op.alg);
    const Bytes first = run_once(op, h);
    // This operation is left after its update. The start in run_once must drop those 32 bytes, or
    // the result would differ from first.
    EXPECT_EQ(op.start(h), 0);
    EXPECT_EQ(op.update(h), 0);
    EXPECT_EQ(run_once(op, h), first);
}

TEST_P(HandleStates, OtherClassesAndNullAreRefused)
{
    const Operation &op = GetParam();
    EXPECT_EQ(op.start(nullptr), -1);
    EXPECT_EQ(op.update(nullptr), -1);
    EXPECT_EQ(op.finish(nullptr), -1);
    // The other handle must be of a different class: a digest for most rows, a cipher for the
    // digest row itself.
    const uint32_t other_cls = op.cls == 1 ? 2 : 1;
    Handle other(other_cls, other_cls == 1 ? 0x1003 : 0x2001);
    EXPECT_EQ(op.start(other), -1);
    EXPECT_EQ(op.update(other), -1);
    EXPECT_EQ(op.finish(other), -1);
}

TEST_P(HandleStates, ClosesInAnyState)
{
    const Operation &op = GetParam();
    // A plain pointer is used because the test checks the result of close, and Handle would close
    // a second time.
    vk_pf_cp_ctx *h = nullptr;
    ASSERT_EQ(vk_pf_cp_open(&h, op.cls, op.alg), 0);
    EXPECT_EQ(op.start(h), 0);
    EXPECT_EQ(op.update(h), 0);
    EXPECT_EQ(vk_pf_cp_close(h), 0);  // the sanitizer build sees what close leaves behind
}

INSTANTIATE_TEST_SUITE_P(Classes, HandleStates, testing::ValuesIn(kOperations),
                         [](const testing::TestParamInfo<Operation> &info) {
                             // gtest builds the test names from this, so each name must be unique
                             // and hold only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

TEST(HandleStates, RefusedStartLeavesTheHandleUnstarted)
{
    Handle h(2, 0x2001);
    ASSERT_EQ(vk_pf_cp_sc_start(h, kKey.data(), 16, kIv.data(), 16, 1), 0);
    // The handle was already started, and the refused start takes that away: the next update gets
    // -1 and does not go on with the old key.
    EXPECT_EQ(vk_pf_cp_sc_start(h, kKey.data(), 20, kIv.data(), 16, 1), -131104);
    EXPECT_EQ(cipher_update(h), -1);
}

TEST(HandleStates, RefusedFinishLeavesTheOperationStarted)
{
    Handle h(2, 0x2001);
    ASSERT_EQ(vk_pf_cp_sc_start(h, kKey.data(), 16, kIv.data(), 16, 1), 0);
    uint32_t len = 64;
    // 17 bytes are not whole blocks. The refusal leaves len and the operation alone, so the finish
    // with 16 bytes still succeeds.
    EXPECT_EQ(vk_pf_cp_sc_finish(h, kData.data(), 17, g_out.data(), &len), -2);
    EXPECT_EQ(len, 64u);
    EXPECT_EQ(cipher_finish(h), 0);
}

TEST(HandleStates, RandomNeedsNoHandleButRefusesOtherClasses)
{
    uint8_t buf[32] = {};
    Handle random(7, 0x7004);
    Handle digest(1, 0x1000);
    // The handle is optional here. One of the random class and none at all both work, a digest
    // handle gives -1, and a null buffer with a length gives -2.
    EXPECT_EQ(vk_pf_cp_rd_random(random, buf, sizeof buf), 0);
    EXPECT_EQ(vk_pf_cp_rd_random(nullptr, buf, sizeof buf), 0);
    EXPECT_EQ(vk_pf_cp_rd_random(digest, buf, sizeof buf), -1);
    EXPECT_EQ(vk_pf_cp_rd_random(nullptr, nullptr, 4), -2);
}

TEST(HandleStates, PublicKeyCallsRefuseOtherClasses)
{
    Handle digest(1, 0x1000);
    uint8_t b[8] = {1};
    uint32_t len = 8;
    // The class is checked before the arguments, so the same 8 filler bytes can stand in for every
    // key part.
    EXPECT_EQ(vk_pf_cp_ac_rsavfy(digest, b, 8, b, 1, b, 8, b, 8), -1);
    EXPECT_EQ(vk_pf_cp_ac_ecdsavfy(nullptr, b, 8, b, 8, b, 8, b, 8), -1);
    EXPECT_EQ(vk_pf_cp_ac_dh(digest, b, 8, b, 8, b, 8, b, &len), -1);
    EXPECT_EQ(vk_pf_cp_kg_ecc(digest, b, &len, b, &len, b, &len), -1);
    EXPECT_EQ(vk_pf_cp_ac_reserved1(), -1);
    EXPECT_EQ(vk_pf_cp_ac_reserved2(), -1);
    EXPECT_EQ(vk_pf_cp_ac_reserved3(), -1);
    EXPECT_EQ(vk_pf_cp_ac_reserved4(), -1);
    EXPECT_EQ(vk_pf_cp_kg_reserved1(), -1);
}

}  // namespace
