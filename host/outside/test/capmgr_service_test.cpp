/*
 * Checks the capability manager's wire format by sending raw words instead of using the client
 * library, and checks the recording endpoint that stands as its target. A search names a UUID and
 * a kind and receives a gate in a slot; a message sent through that slot must then show up at the
 * endpoint.
 */
#include "outside/capmgr_service.h"

#include <gtest/gtest.h>

#include "platform/cap_alloc.h"
#include "served.h"

namespace {

using namespace outside;

TEST(Capmgr_service, HandsOutTheTargetOfUuidAndKind)
{
    Recording_endpoint endpoint;
    outside_test::Served endpoint_gate(endpoint);
    const Uuid_words uuid = {0xba37cfb1, 0x11e7d8bf, 0x04062eb4, 0x1553ef00};
    Capmgr_service capmgr({{uuid, 1, endpoint_gate.gate()}});
    outside_test::Served served(capmgr);

    auto search = [&](uint32_t kind, plat::Cap slot) {
        // The words are the opcode, four for the caller's UUID, four for the wanted UUID, and the
        // kind.
        auto ios = outside_test::words(
            {1, 1, 0x00010001, 0x01010101, 0x01010101, uuid[0], uuid[1], uuid[2], uuid[3], kind});
        plat::set_rcv_cap(slot);
        return served.call(ios).label();
    };
    plat::Cap slot = plat::cap_alloc();
    EXPECT_EQ(search(2, slot), -2);
    ASSERT_EQ(search(1, slot), 0);
    auto msg = outside_test::words({1, 0x1000, 0, 0x2000, 0});
    ASSERT_EQ(msg.call(slot, 0).label(), 0);
    ASSERT_EQ(endpoint.messages().size(), 1u);
    EXPECT_EQ(endpoint.messages()[0], (std::vector<uint32_t>{1, 0x1000, 0, 0x2000, 0}));
    plat::cap_free(slot);

    // An unknown opcode answers -38, while a label of another protocol answers -39.
    auto other = outside_test::words({2});
    EXPECT_EQ(served.call(other).label(), -38);
    EXPECT_EQ(served.call(other, 3).label(), -39);
}

// An endpoint keeps the latest messages only, however many arrive.
TEST(Recording_endpoint, KeepsTheLatestMessages)
{
    Recording_endpoint endpoint;
    const size_t sent = Recording_endpoint::kept_max + 10;
    for (uint32_t i = 0; i < sent; ++i) {
        uint32_t mr[plat::Utcb::mr_count] = {i, i + 1};
        plat::Msg_stream ios;
        // The message is loaded straight into the stream and dispatched without a gate.
        ios.load(plat::Msgtag(0, 2), mr);
        ASSERT_EQ(endpoint.dispatch(0, ios), 0);
    }
    const auto kept = endpoint.messages();
    ASSERT_EQ(kept.size(), Recording_endpoint::kept_max);
    EXPECT_EQ(endpoint.received(), sent);
    // Ten more than kept_max were sent, so messages 0 to 9 are gone and the oldest kept is {10,
    // 11}; received still counts them all.
    EXPECT_EQ(kept.front(), (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(kept.back(), (std::vector<uint32_t>{sent - 1, sent}));
}

}  // namespace
