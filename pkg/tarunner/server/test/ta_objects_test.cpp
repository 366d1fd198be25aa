// A TA makes kernel objects and allocates memory only through the factory and
// the allocator the loader made for it: no interrupt object or factory of its
// own, and no more memory than its quota.
#include <gtest/gtest.h>

#include "platform/error_codes.h"
#include "platform/factory.h"
#include "support/sessions.h"
#include "ta_limits.h"

namespace {

using namespace loader_test;
using namespace msg_type;

const TEE_UUID probe_uuid = sample_uuid(0x0d);
enum : uint32_t { probe_make = 0, probe_alloc = 2, probe_give_back = 3 };
constexpr uint64_t mib = 1u << 20;

class Ta_objects : public ::testing::Test {
protected:
    void SetUp() override
    {
        VraLoader::set_ta_memory_quota(4 * mib);
        Block_result r = client.open(probe_uuid);
        ASSERT_EQ(r.ret, TEE_SUCCESS);
        session = r.session;
    }
    void TearDown() override
    {
        client.close(session);
        VraLoader::set_ta_memory_quota(quota_before);
    }
    // The platform's result of the probe's command with that argument.
    int probe(uint32_t command, uint32_t arg)
    {
        Block_result r = client.invoke(session, command, {value(value_input, arg), value(value_output)});
        EXPECT_EQ(r.ret, TEE_SUCCESS);
        return static_cast<int>(r.params[1].a);
    }

    const uint64_t quota_before = VraLoader::ta_memory_quota();
    Client client;
    uint32_t session = 0;
};

TEST_F(Ta_objects, FactoryMakesGatesOnly)
{
    namespace makes = plat::factory_makes;
    struct Row {
        uint32_t kind;
        int result;
    } rows[] = {{makes::gate, 0}, {makes::irq, plat::err::perm}, {makes::factory, plat::err::perm}};
    for (const Row &r : rows)
        EXPECT_EQ(probe(probe_make, r.kind), r.result) << "kind " << r.kind;
}

TEST_F(Ta_objects, AllocationPastTheQuotaIsRefusedUntilMemoryIsGivenBack)
{
    // The TA's buffer already counts: three MiB more fit, a fourth does not.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(probe(probe_alloc, mib), 0) << i;
    EXPECT_EQ(probe(probe_alloc, mib), plat::err::no_memory);
    EXPECT_EQ(client.invoke(session, probe_give_back, {}).ret, TEE_SUCCESS);
    EXPECT_EQ(probe(probe_alloc, 3 * mib), 0) << "memory given back counts again";
}

}  // namespace
