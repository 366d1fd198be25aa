// The secure store over the in-memory RPMB device: each Store_state is one
// boot of the security manager; the device keeps its blocks across boots.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "store/store_state.h"
#include "store/ta_info_store.h"
#include "vkbytes/byte_order.h"
#include "vkrpmb/rpmb.h"
#include "vkrpmb/rpmb_memory.h"

namespace store_test {

inline constexpr uint32_t control_block = 188;
inline constexpr uint32_t name_first = 196;
inline constexpr uint32_t bind_info_first = 317;

inline Tee_uuid uuid(uint32_t n)
{
    Tee_uuid u{};
    u.time_low = 0x10000000u + n;
    u.time_mid = 0x1234;
    u.time_hi_and_version = static_cast<uint16_t>(n);
    for (uint8_t i = 0; i < 8; ++i)
        u.clock_seq_and_node[i] = static_cast<uint8_t>(n * 8 + i);
    return u;
}

inline Ta_info record(const Tee_uuid &u, const char *name, int32_t counter, uint8_t flag = 0)
{
    Ta_info r{};
    r.uuid = u;
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.counter = counter;
    r.flag = flag;
    for (uint8_t i = 0; i < sizeof r.reserved; ++i)
        r.reserved[i] = static_cast<uint8_t>(counter + i);
    return r;
}

inline bool same_record(const Ta_info &a, const Ta_info &b)
{
    return a.uuid == b.uuid && std::strcmp(a.name, b.name) == 0 && a.counter == b.counter &&
           a.flag == b.flag && std::memcmp(a.reserved, b.reserved, sizeof a.reserved) == 0;
}

inline uint32_t le32(const std::vector<uint8_t> &block, uint32_t off)
{
    return vkbytes::load_le32(block.data() + off);
}

// A fresh device and a store that boots on it.
class Store_test : public testing::Test {
protected:
    void SetUp() override { rpmb_memory::reset(1024); }
    void TearDown() override { rpmb_memory::reset(1024); }

    // A new boot of the store; init_store's result in *init when asked for.
    std::unique_ptr<Store_state> boot(int expect_init = 0)
    {
        auto s = std::make_unique<Store_state>();
        EXPECT_EQ(s->init_store(), expect_init);
        return s;
    }
    // A power cut and a new boot over the same device.
    std::unique_ptr<Store_state> reboot(std::unique_ptr<Store_state> &old, int expect_init = 0)
    {
        old.reset();
        rpmb_memory::power_on();
        return boot(expect_init);
    }
    static int32_t counter(Store_state &s, const Tee_uuid &u)
    {
        int32_t c = -100;
        EXPECT_EQ(read_ta_counter(s, u, &c), 0);
        return c;
    }
};

}  // namespace store_test
