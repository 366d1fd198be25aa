/*
 * Drives the random-number layer against a fake secure monitor, from raw entropy words through the
 * mbed TLS poll callback to generators owned by a caller and the global one. The fixture installs
 * the fake before each test and removes it afterwards. Tests judge a request by its result and by
 * the fake's counters of call objects and calls. Two switches make the fake fail at different
 * stages, when the object is made or when the call is answered. The global generator keeps its
 * state between calls, so the steps of its test depend on their order.
 */
#include <gtest/gtest.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/kernel.h"
#include "vkcrypto/core.h"

namespace {

constexpr uint32_t random_word_function = 0xB2000032;

// A secure monitor that answers the random-word call with a counting word, and
// can refuse to make call objects or to answer.
class Fake_monitor : public plat::Kernel_services {
public:
    // Counts the request even when it is refused, so objects shows attempts and not successes.
    plat::Kernel_reply create_smc() override
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++objects;
        return refuse_objects ? plat::Kernel_reply{-1, 0} : plat::Kernel_reply{};
    }

    // A call in the wrong form is counted and still answered, and the fixture checks the count at
    // the end. A refused call leaves out and next_word alone, so failures do not shift the byte
    // sequence.
    plat::Kernel_reply smc(const Smc_in &in, Smc_out &out) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        ++calls;
        if (in[1] != 0x310 || in[2] != random_word_function || in[3] != 0 || in[4] != 0)
            ++malformed;
        if (fail_calls)
            return {1, 0};
        out[4] = next_word;
        // Raises each byte by 4, so 0x04030201 is followed by 0x08070605. Stored little-endian,
        // the words read as bytes 1, 2, 3 and so on, which makes a wrong order or a skipped word
        // visible.
        next_word += 0x04040404;
        return {};
    }

    int objects = 0;
    int calls = 0;
    int malformed = 0;
    bool refuse_objects = false;
    bool fail_calls = false;
    uint32_t next_word = 0x04030201;

private:
    // Guards the counters during calls. Tests read them without the lock, so no other thread may
    // be drawing at that moment.
    std::mutex lock_;
};

class Random : public testing::Test {
protected:
    void SetUp() override { plat::set_local_kernel(&monitor); }
    void TearDown() override
    {
        // The fake is a member of the fixture and dies with it, so the global pointer must be
        // reset first.
        plat::set_local_kernel(nullptr);
        EXPECT_EQ(monitor.malformed, 0) << "random-word calls not in the monitor's call form";
    }

    Fake_monitor monitor;
};

TEST_F(Random, EntropyStoresWordsLittleEndian)
{
    unsigned char out[8];
    std::memset(out, 0xEE, sizeof out);
    // Seven bytes need two words. The last byte of the second word is dropped, and the 0xEE behind
    // the request must survive.
    EXPECT_EQ(psGetEntropy(out, 7, nullptr), 7);
    EXPECT_EQ(monitor.calls, 2);
    EXPECT_EQ(monitor.objects, 1);
    const unsigned char expected[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xEE};
    EXPECT_EQ(std::memcmp(out, expected, sizeof out), 0);
    EXPECT_EQ(psGetEntropy(out, 0, nullptr), 0);
    EXPECT_EQ(monitor.calls, 2) << "an empty request calls nothing";
}

TEST_F(Random, EntropyFailsWhenTheMonitorFails)
{
    unsigned char out[8];
    monitor.fail_calls = true;
    EXPECT_EQ(psGetEntropy(out, 7, nullptr), PS_PLATFORM_FAIL);
    EXPECT_EQ(monitor.calls, 1) << "no call after the first failure";
    monitor.fail_calls = false;
    monitor.refuse_objects = true;
    EXPECT_EQ(psGetEntropy(out, 7, nullptr), PS_PLATFORM_FAIL);
    // Still 1 from the earlier failure: without a call object no call is made.
    EXPECT_EQ(monitor.calls, 1);
}

TEST_F(Random, HardwarePollDeliversOrFails)
{
    unsigned char out[48];
    // Starts at a value that neither outcome gives, so both the success and the failure must write
    // it. The 48 bytes take 12 words.
    size_t olen = 99;
    EXPECT_EQ(psHardwarePoll(nullptr, out, sizeof out, &olen), 0);
    EXPECT_EQ(olen, 48u);
    EXPECT_EQ(monitor.calls, 12);
    monitor.fail_calls = true;
    EXPECT_EQ(psHardwarePoll(nullptr, out, sizeof out, &olen), MBEDTLS_ERR_ENTROPY_SOURCE_FAILED);
    EXPECT_EQ(olen, 0u);
}

TEST_F(Random, CallersGeneratorSeedsFromTheMonitor)
{
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context drbg;
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    ASSERT_EQ(
        mbedtls_entropy_add_source(&entropy, psHardwarePoll, nullptr, 32, MBEDTLS_ENTROPY_SOURCE_STRONG), 0);
    ASSERT_EQ(mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0), 0);
    EXPECT_GT(monitor.calls, 0);
    unsigned char out[64];
    EXPECT_EQ(psRandomBytes(&drbg, out, sizeof out), 0);
    // The generator keeps a pointer to the entropy context, which therefore has to outlive it.
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
}

// The global generator is program-wide, so its whole life is one test.
TEST_F(Random, GlobalGeneratorIsDrawnOnlyWhenSeeded)
{
    unsigned char first[16], second[16];
    std::memset(first, 0xEE, sizeof first);
    const std::vector<unsigned char> untouched(first, first + sizeof first);

    // Keeps anything the refused open prints out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(psCryptoOpen("YYNNNNY"), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(monitor.objects, 0) << "a refused open does not seed";

    // A failed seeding is reported, and nothing is drawn.
    monitor.fail_calls = true;
    // Needs a global generator that nothing earlier in the process has seeded; otherwise this draw
    // would succeed.
    EXPECT_EQ(psRandomBytes(nullptr, first, sizeof first), MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED);
    EXPECT_EQ(psRandomFill(first, sizeof first), MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED);
    EXPECT_EQ(std::vector<unsigned char>(first, first + sizeof first), untouched);

    // The first draw with a working monitor seeds; the next does not seed again.
    monitor.fail_calls = false;
    EXPECT_EQ(psRandomBytes(nullptr, first, sizeof first), 0);
    // Later checks compare with this count, because the number of call objects one seeding takes
    // is not fixed here.
    const int seedingObjects = monitor.objects;
    EXPECT_GT(seedingObjects, 0);
    EXPECT_EQ(psRandomBytes(nullptr, second, sizeof second), 0);
    EXPECT_EQ(monitor.objects, seedingObjects);
    EXPECT_NE(std::memcmp(first, second, sizeof first), 0);

    // Requests are limited to 1024 bytes.
    std::vector<unsigned char> big(1025, 0xEE);
    EXPECT_EQ(psRandomBytes(nullptr, big.data(), big.size()), MBEDTLS_ERR_CTR_DRBG_REQUEST_TOO_BIG);
    EXPECT_EQ(big, std::vector<unsigned char>(1025, 0xEE));
    EXPECT_EQ(psRandomBytes(nullptr, big.data(), 1024), 0);
    unsigned char fill[32];
    // Success is the byte count here, while psRandomBytes returns 0.
    EXPECT_EQ(psRandomFill(fill, sizeof fill), 32);

    // Opening the crypto layer seeds again from scratch.
    EXPECT_EQ(psCryptoOpen("YYNNNNN"), 0);
    const int reseedObjects = monitor.objects;
    EXPECT_GT(reseedObjects, seedingObjects);
    EXPECT_EQ(psCryptoOpen("YYNNNNN"), 0);
    EXPECT_EQ(monitor.objects, reseedObjects) << "an open crypto layer is not seeded again";

    // A seeded generator keeps working while the monitor is down...
    monitor.fail_calls = true;
    EXPECT_EQ(psRandomBytes(nullptr, first, sizeof first), 0);
    // ...but a new seeding that fails leaves nothing to draw from.
    EXPECT_NE(psGlobalRngInit(), 0);
    std::memset(first, 0xEE, sizeof first);
    EXPECT_EQ(psRandomBytes(nullptr, first, sizeof first), MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED);
    EXPECT_EQ(std::vector<unsigned char>(first, first + sizeof first), untouched);

    monitor.fail_calls = false;
    // The failed seeding is not final: the next draw seeds again once the monitor answers.
    EXPECT_EQ(psRandomBytes(nullptr, first, sizeof first), 0);
    psCryptoClose();
}

}  // namespace
