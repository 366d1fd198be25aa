/*
 * Tests that a report sent with send_msg_2_reeagent arrives at the "TZ_msg" gate as two words, and
 * that the service's answer comes back as the return value. A recording server object stands
 * behind the gate.
 */
#include "outside/reeagent.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/env.h"
#include "served.h"

namespace {

// Records the words of each request, as the gate's "TZ_msg" would receive them.
class Recording_msg : public plat::Server_object {
public:
    int dispatch(uintptr_t, plat::Msg_stream &ios) override
    {
        std::vector<uint32_t> words;
        for (unsigned i = 0; i < ios.tag().words(); ++i)
            words.push_back(ios.get_u32());
        requests.push_back(words);
        return answer;
    }
    std::vector<std::vector<uint32_t>> requests;
    int answer = 0;
};

TEST(Reeagent, StartupReportReachesTheGateAsAStatusWord)
{
    Recording_msg msg;
    outside_test::Served served(msg);
    plat::env_set_cap("TZ_msg", served.gate());

    EXPECT_EQ(send_msg_2_reeagent(1, 0), 0);
    EXPECT_EQ(send_msg_2_reeagent(1, 0xaa55), 0);
    // The recorder still stores this request, so it appears in the expected list although the
    // caller gets an error.
    msg.answer = -38;
    EXPECT_EQ(send_msg_2_reeagent(1, 0), -38);
    // Refused before anything is sent: the expected list has no fourth entry.
    EXPECT_EQ(send_msg_2_reeagent(2, 0), -22);
    const std::vector<std::vector<uint32_t>> expected{{0x41, 0}, {0x41, 0xaa55}, {0x41, 0}};
    EXPECT_EQ(msg.requests, expected);

    // With the name gone, the same call reports -2 instead of reaching a service.
    plat::env_set_cap("TZ_msg", plat::invalid_cap);
    EXPECT_EQ(send_msg_2_reeagent(1, 0), -2);
}

}  // namespace
