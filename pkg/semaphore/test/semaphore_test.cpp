/*
 * Runs the client against a scripted "TZ_sem" that replies with chosen words and records the words
 * of each request. The tests compare both the value the caller gets and the exact message sent.
 * Each fake is local to its test or loop round, so its record starts empty, and the test of the
 * missing service needs that name to be unserved.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_thread.h"
#include "vksem/semaphore.h"

namespace {

using Words = std::vector<uint32_t>;

// "TZ_sem" answering every request with label 0 and the given words.
svc_fakes::Scripted_service::Answer answer_with(Words words, int label = 0)
{
    // Captured by value, because the lambda is used after answer_with has returned.
    return [words, label](const Words &, plat::Msg_stream &reply) {
        for (uint32_t w : words)
            reply.put_u32(w);
        return label;
    };
}

TEST(Semaphore, CreatePacksTheNameAndStoresTheId)
{
    // Word 0 is the id and word 1 the result; they differ so that a mix-up would show.
    svc_fakes::Scripted_service sem("TZ_sem", answer_with({42, 7}));
    uint32_t id = 0;
    EXPECT_EQ(vk_cre_sem(&id, 1, 1, "TZ_vfs"), 7);
    EXPECT_EQ(id, 42u);
    ASSERT_EQ(sem.requests().size(), 1u);
    // "TZ_v" and "fs" little-endian after {1, a, b, n}.
    EXPECT_EQ(sem.requests()[0], (Words{1, 1, 1, 6, 0x765f5a54, 0x7366}));
}

TEST(Semaphore, CreateRefusesWhatCannotBeSent)
{
    svc_fakes::Scripted_service sem("TZ_sem", answer_with({1, 0}));
    uint32_t id = 0;
    EXPECT_EQ(vk_cre_sem(nullptr, 1, 1, "x"), -1);
    EXPECT_EQ(vk_cre_sem(&id, 1, 1, nullptr), -1);
    // 16 + 236 bytes fill the 252-byte message exactly; one more does not fit.
    EXPECT_EQ(vk_cre_sem(&id, 1, 1, std::string(236, 'n').c_str()), 0);
    // 4 header words and 236 / 4 = 59 name words.
    EXPECT_EQ(sem.requests().back().size(), 63u);
    EXPECT_EQ(vk_cre_sem(&id, 1, 1, std::string(237, 'n').c_str()), -1);
    // Only the 236-byte name was sent; the three refused calls never reached the service.
    EXPECT_EQ(sem.requests().size(), 1u);
}

TEST(Semaphore, EveryCallWithoutTheServiceIsMinusOne)
{
    uint32_t id = 0;
    EXPECT_EQ(vk_cre_sem(&id, 1, 1, "x"), -1);
    EXPECT_EQ(vk_sig_sem(1, 1), -1);
    EXPECT_EQ(vk_wai_sem(1, 1, 100), -1);
    EXPECT_EQ(vk_del_sem(1), -1);
}

TEST(Semaphore, RefusalIsMinusTwo)
{
    // The reply word is 0, so a client that ignored the label would report success.
    svc_fakes::Scripted_service sem("TZ_sem", answer_with({0}, -22));
    uint32_t id = 0;
    EXPECT_EQ(vk_cre_sem(&id, 1, 1, "x"), -2);
    EXPECT_EQ(vk_sig_sem(1, 1), -2);
    EXPECT_EQ(vk_wai_sem(1, 1, 100), -2);
    EXPECT_EQ(vk_del_sem(1), -2);
}

TEST(Semaphore, SignalAndDeleteAnswerWordZero)
{
    // Answers unlike either failure code (-1, -2), so only the service's word
    // passed through can match.
    for (uint32_t word : {0u, 7u, 0xFFFFFFF9u}) {
        svc_fakes::Scripted_service sem("TZ_sem", answer_with({word}));
        // 0xFFFFFFF9 comes back as -7, so negative answers pass through too.
        EXPECT_EQ(vk_sig_sem(9, 2), static_cast<int>(word));
        EXPECT_EQ(vk_del_sem(9), static_cast<int>(word));
        // Signal sends opcode, id and count; delete sends no count.
        EXPECT_EQ(sem.requests(), (std::vector<Words>{{2, 9, 2}, {4, 9}}));
    }
}

TEST(Semaphore, WaitPollsUntilTheTimeoutRunsOut)
{
    // Attempts are timeout / 10 rounded down, but at least one: 25 gives 2, while 5 and 0 give 1.
    const struct {
        unsigned long timeout;
        size_t attempts;
    } cases[] = {{25, 2}, {5, 1}, {0, 1}, {100, 10}};
    for (const auto &c : cases) {
        // 1 is neither 0 nor 3, so the client keeps asking.
        svc_fakes::Scripted_service busy("TZ_sem", answer_with({1}));
        EXPECT_EQ(vk_wai_sem(3, 1, c.timeout), vk_sem_timed_out) << c.timeout;
        EXPECT_EQ(busy.requests().size(), c.attempts) << c.timeout;
        EXPECT_EQ(busy.requests()[0], (Words{3, 3, 1}));
    }
}

TEST(Semaphore, WaitWithoutLimitPollsUntilTakenOrFinal)
{
    // Both 0 and 3 have to end the wait and be returned as they are.
    for (uint32_t final_answer : {0u, 3u}) {
        int polls = 0;
        svc_fakes::Scripted_service sem("TZ_sem",
                                        [&polls, final_answer](const Words &, plat::Msg_stream &reply) {
                                            // Answers 1 four times and the final value on the
                                            // fifth poll.
                                            reply.put_u32(++polls < 5 ? 1 : final_answer);
                                            return 0;
                                        });
        EXPECT_EQ(vk_wai_sem(3, 1, vk_sem_forever), static_cast<int>(final_answer));
        EXPECT_EQ(polls, 5);
    }
}

}  // namespace
