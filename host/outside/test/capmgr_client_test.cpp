// The capability manager's and the driver library's client halves against
// their services.
#include <gtest/gtest.h>

#include "outside/capmgr.h"
#include "outside/capmgr_service.h"
#include "outside/drvlib.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "served.h"

namespace {

using namespace outside;

TEST(Capmgr_client, MapsTheServiceOfUuidAndKind)
{
    Recording_endpoint endpoint;
    outside_test::Served endpoint_gate(endpoint);
    // ba37cfb1-d8bf-11e7-b42e-060400ef5315 in its field layout.
    const uint8_t uuid[16] = {0xb1, 0xcf, 0x37, 0xba, 0xbf, 0xd8, 0xe7, 0x11,
                              0xb4, 0x2e, 0x06, 0x04, 0x00, 0xef, 0x53, 0x15};
    const uint8_t caller[16] = {1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    // The service holds the UUID as four little-endian words: the bytes b1 cf 37 ba above are
    // 0xba37cfb1 here.
    Capmgr_service capmgr({{{0xba37cfb1, 0x11e7d8bf, 0x04062eb4, 0x1553ef00}, 1, endpoint_gate.gate()}});
    outside_test::Served served(capmgr);

    const plat::Cap slot = plat::cap_alloc();
    EXPECT_EQ(rlox_capmgr_search(caller, uuid, 1, slot), -2) << "no TZ_capmgr";
    plat::env_set_cap("TZ_capmgr", served.gate());
    // The UUID matches but the kind does not, so the entry must not be found.
    EXPECT_EQ(rlox_capmgr_search(caller, uuid, 2, slot), -2);
    ASSERT_EQ(rlox_capmgr_search(caller, uuid, 1, slot), 0);
    // A call through the mapped slot has to arrive at the endpoint, which shows that the
    // capability is the entry's own gate.
    auto msg = outside_test::words({2});
    ASSERT_EQ(msg.call(slot, 0).label(), 0);
    EXPECT_EQ(endpoint.messages(), (std::vector<std::vector<uint32_t>>{{2}}));
    plat::cap_free(slot);
    // Takes the name back while the gate it refers to still exists.
    plat::env_set_cap("TZ_capmgr", plat::invalid_cap);
}

TEST(Driver_library, ReachesTheDriverService)
{
    EXPECT_EQ(vk_pf_drv_init(7, 0x1000, 16), -2) << "a device without drivers";
    EXPECT_EQ(vk_pf_drv_call(7), -2);
    Recording_endpoint drivers;
    outside_test::Served served(drivers);
    plat::env_set_cap("TZ_drv", served.gate());
    EXPECT_EQ(vk_pf_drv_init(7, 0x123456789, 16), 0);
    EXPECT_EQ(vk_pf_drv_call(7), 0);
    // The 64-bit address travels low word first: 0x123456789 becomes 0x23456789, 1. The two calls
    // made before the gate was set reached no service, so two messages are all there is.
    EXPECT_EQ(drivers.messages(), (std::vector<std::vector<uint32_t>>{{1, 7, 0x23456789, 1, 16}, {2, 7}}));
    plat::env_set_cap("TZ_drv", plat::invalid_cap);
}

}  // namespace
