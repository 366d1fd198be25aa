// A TA makes kernel objects and allocates memory only through the factory and
// the allocator the loader made for it: no interrupt object or factory of its
// own, and no more memory than its quota. Of the boot file set it reads only
// the file library's label.
#include <gtest/gtest.h>

#include <string>

#include "casket/header_label.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/error_codes.h"
#include "platform/factory.h"
#include "platform/name_space.h"
#include "support/sessions.h"
#include "ta_limits.h"

namespace {

using namespace loader_test;
using namespace msg_type;

const TEE_UUID probe_uuid = sample_uuid(0x0d);
enum : uint32_t { probe_make = 0, probe_alloc = 2, probe_give_back = 3, probe_read_rom = 4 };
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

// The loader's own "rom" (the rig's boot file set) answers a query for name.
int loader_rom_answer(const std::string &name)
{
    plat::Cap ds = plat::cap_alloc();
    int r = plat::namespace_query(plat::env().get_cap("rom"), name, ds);
    plat::cap_free(ds);
    return r;
}

// The TA's "rom" gives the file library's label; every other file of the
// loader's set it answers as the set answers a file it does not have.
TEST_F(Ta_objects, RomGivesTheFileLabelAndNoOtherBootFile)
{
    const int missing = loader_rom_answer("no such file");
    ASSERT_EQ(missing, plat::err::not_found);
    // Files of the set: the device's CA, custom key and log certificate,
    // the program loader, the privileges, and a file the tests put there.
    struct Row {
        const char *name;
        bool readable;
    } rows[] = {{casket::header_label_file, true},
                {"ca.cert", false},
                {"key_custom0", false},
                {"log.crt", false},
                {"l4re", false},
                {"ta_privileges", false},
                {"test_vra", false},
                {"no such file", false}};
    constexpr uint64_t name_pa = data_pa, out_pa = data_pa + 0x1000, out_size = 0x1000;
    for (const Row &row : rows) {
        const std::string name = row.name;
        if (name != "no such file") {
            ASSERT_EQ(loader_rom_answer(name), 0) << name << " is not in the loader's set";
        }
        write_pool(name_pa, {reinterpret_cast<const uint8_t *>(name.data()), name.size()});
        Block_result r = client.invoke(session, probe_read_rom,
                                       {memref(tmem_input, name_pa, name.size()), value(value_output),
                                        memref(tmem_output, out_pa, out_size)});
        ASSERT_EQ(r.ret, TEE_SUCCESS) << name;
        const int answer = static_cast<int>(r.params[1].a);
        if (!row.readable) {
            EXPECT_EQ(answer, missing) << name;
            EXPECT_EQ(r.params[2].b, 0u) << name;
            continue;
        }
        EXPECT_EQ(answer, 0) << name;
        ASSERT_EQ(r.params[2].b, casket::header_label_size) << name;
        const std::vector<uint8_t> bytes = read_pool(out_pa, casket::header_label_size);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), rig_header_label);
    }
}

}  // namespace
