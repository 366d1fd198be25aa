// A control area of random bytes behind a valid magic: whatever the indices
// and lengths read from RPMB say, the store neither reads nor writes outside
// its frames and runs, and answers every operation with a code.
#include <random>

#include "store_test_support.h"
#include "vkbytes/byte_order.h"

namespace {

using namespace store_test;

constexpr uint32_t area_end = 800;

std::vector<uint8_t> random_block(std::mt19937 &rng)
{
    std::vector<uint8_t> b(256);
    for (uint8_t &x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

TEST_F(Store_test, RandomControlAreaStaysInsideTheArea)
{
    const std::vector<uint8_t> pattern(256, 0xA7);
    for (uint32_t seed = 1; seed <= 150; ++seed) {
        std::mt19937 rng(seed);
        rpmb_memory::reset(1024);
        for (uint32_t b = area_end; b < 1024; ++b)
            rpmb_memory::set_block(b, pattern);
        std::vector<uint8_t> control = random_block(rng);
        vkbytes::store_le32(control.data(), 0x52C9486D);
        rpmb_memory::set_block(control_block, control);
        // Name, TA info and bind info blocks; a few bind data runs.
        for (uint32_t b = name_first; b < 342; ++b)
            rpmb_memory::set_block(b, random_block(rng));
        for (uint32_t b = 400; b < 440; ++b)
            rpmb_memory::set_block(b, random_block(rng));
        auto s = boot();
        // The UUIDs of some stored TA info frames, and one that is not stored.
        std::vector<Tee_uuid> uuids = {uuid(seed)};
        for (uint32_t i = 0; i < 8; ++i) {
            const std::vector<uint8_t> blk = rpmb_memory::block(292 + rng() % 25);
            uuids.push_back(tee_uuid_load(blk.data() + 64 * (rng() % 4)));
        }
        for (const Tee_uuid &u : uuids) {
            Ta_info info{};
            get_ta_info(*s, u, &info);
            uint8_t buf[1024];
            uint32_t len = 0;
            for (uint32_t slot = 0; slot < 2; ++slot) {
                get_ta_bind_data(*s, u, slot, sizeof buf, buf, &len);
                EXPECT_LE(len, sizeof buf);
                update_ta_bind_data(*s, u, slot, buf, 10, 20, rng() % 2 == 0);
            }
            write_ta_counter(*s, u, static_cast<int32_t>(rng() % 1000));
            if (rng() % 3 == 0)
                delete_ta_info(*s, u);
            if (!s->ready())
                s->init_store();
        }
        for (uint32_t b = area_end; b < 1024; ++b)
            ASSERT_EQ(rpmb_memory::block(b), pattern) << "seed " << seed << " block " << b;
    }
}

}  // namespace
