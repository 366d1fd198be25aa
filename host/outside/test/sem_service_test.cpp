/*
 * Sends semaphore requests as plain words through a served gate and checks the reply. One stream
 * carries the request out and the reply back. A malformed request is refused with a negative
 * label; a semaphore that is busy or gone still gives label 0, with the outcome in the answer
 * word.
 */
#include "outside/sem_service.h"

#include <gtest/gtest.h>

#include "outside/pid_watch.h"
#include "served.h"

namespace {

using namespace outside;
using outside_test::Served;
using outside_test::words;

// The create request as the client library packs it.
plat::Msg_stream create_request(const std::string &name, uint32_t a, uint32_t b)
{
    // The length counts bytes without a terminator: "TZ_vfs", 1, 1 becomes the words 1, 1, 1, 6
    // and then six bytes.
    plat::Msg_stream ios = words({1, a, b, static_cast<uint32_t>(name.size())});
    ios.put_bytes(name.data(), name.size());
    return ios;
}

class Sem_service_test : public testing::Test {
protected:
    // Each member is built from the one above, so the order must stay. Destruction runs backwards,
    // ending the serving before the service goes.
    Pid_watch watch;
    Sem_table table{watch};
    Sem_service service{table};
    Served served{service};
};

TEST_F(Sem_service_test, CreateWaitSignalDelete)
{
    auto c = create_request("TZ_vfs", 1, 1);
    ASSERT_EQ(served.call(c).label(), 0);
    uint32_t id = c.get_u32();
    EXPECT_NE(id, 0u);
    EXPECT_EQ(c.get_u32(), 0u);

    struct {
        std::initializer_list<uint32_t> request;
        uint32_t answer;
    } steps[] = {{{3, id, 1}, 0}, {{3, id, 1}, 1}, {{2, id, 1}, 0}, {{3, id, 1}, 0},
                 {{4, id}, 0},    {{3, id, 1}, 3}, {{2, id, 1}, 3}, {{4, id}, 3}};
    for (auto &s : steps) {
        auto ios = words(s.request);
        ASSERT_EQ(served.call(ios).label(), 0);
        EXPECT_EQ(ios.get_u32(), s.answer);
    }
}

TEST_F(Sem_service_test, Refusals)
{
    auto long_name = words({1, 1, 1, 237});  // the client sends no name bytes then
    EXPECT_EQ(served.call(long_name).label(), -22);
    // The length word says 12, but only four bytes follow.
    auto cut_name = words({1, 1, 1, 12, 0x41414141});
    EXPECT_EQ(served.call(cut_name).label(), -22);
    auto bad_values = create_request("x", 2, 1);
    EXPECT_EQ(served.call(bad_values).label(), -22);
    auto unknown_op = words({9, 1});
    EXPECT_EQ(served.call(unknown_op).label(), -38);
    auto other_protocol = words({3, 1, 1});
    EXPECT_EQ(served.call(other_protocol, 5).label(), -39);
}

}  // namespace
