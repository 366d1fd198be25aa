// Start-up: the partition table of the partition file (rows, limits and
// refused configurations), the gates of the partitions, the monitor's
// answers and the report.
#include <gtest/gtest.h>

#include <cstring>

#include "board/smc_ids.h"
#include "server_fixture.h"
#include "storage_rig.h"

namespace {

using namespace blockstore;
using storage_test::Server_fixture;
using storage_test::Storage_rig;

// Starts the server with chosen partition lists, monitor answers and report results, then checks
// the start result together with the state left behind. Tests that need a special device configure
// the rig before they build a Server_fixture, whose table, nodes, slots and monitor data they then
// read. A start that fails earlier sends no report; one that fails because the report is refused
// has sent one. The rig is shared between tests, so the destructor puts the standard configuration
// back.
class Startup : public testing::Test {
protected:
    ~Startup() override { Storage_rig::instance().configure(storage_test::storage_config()); }
};

TEST_F(Startup, TheTableHoldsEveryRowAndTheGatesServeAllButTwo)
{
    Server_fixture f;
    ASSERT_EQ(f.started(), 0);
    const partition_table &t = f.storage().table;
    ASSERT_EQ(t.count, 7u);
    const partition_entry &km = t.entries[2];
    EXPECT_EQ(km.name_view(), "sst_l1_km");
    EXPECT_EQ(km.level, level::rpmb);
    EXPECT_EQ(km.index, 2);
    EXPECT_EQ(km.block_size, 0x100u);
    EXPECT_EQ(km.start, 0x3000u);
    EXPECT_EQ(km.count, 8u);
    // The size is derived: 8 blocks of 0x100 bytes make 0x800.
    EXPECT_EQ(km.size, 0x800u);
    EXPECT_EQ(km.access, access::rw);
    EXPECT_EQ(t.entries[3].access, access::ro);
    EXPECT_EQ(t.entries[5].level, level::vfs);
    // A row whose level is not recognised is kept, and the list below shows that it still gets a
    // node.
    EXPECT_EQ(t.entries[6].level, level::unknown);
    partition_entry found;
    EXPECT_EQ(find_partition_by_name(t, "l1_sst_mgr", &found), 0);
    EXPECT_EQ(found.start, 0x8000u);
    // Names match in full; one that lacks the last letter is not found.
    EXPECT_EQ(find_partition_by_name(t, "l1_sst_mg", &found), -1);

    // Every row but the binding area and the pool has a node, a gate and its slot.
    std::vector<std::string> served;
    f.storage().nodes.for_each([&](partition_node &n) {
        served.push_back(std::string(n.entry->name_view()));
        // No client has connected yet, so no pipe belongs to a node, while its key is already in
        // place.
        EXPECT_EQ(n.pipe_id, no_pipe);
        EXPECT_EQ(n.kind, node_kind::configured);
        EXPECT_EQ(n.slot, n.entry->index);
        EXPECT_EQ(n.key.key_len, 64u);
    });
    // The nodes come in reverse table order, by slot 6, 5, 3, 2 and 0.
    EXPECT_EQ(served,
              (std::vector<std::string>{"odd", "sst_l2_km", "sst_l1_ro", "sst_l1_km", "sst_l1_secmgr"}));
    for (uint32_t i : {0u, 2u, 3u, 5u, 6u})
        EXPECT_TRUE(svr_slot_taken(f.storage().slots, i)) << i;
    EXPECT_FALSE(svr_slot_taken(f.storage().slots, 1));
    EXPECT_FALSE(svr_slot_taken(f.storage().slots, 4));
    EXPECT_EQ(f.reports(), (std::vector<std::vector<uint32_t>>{{0x41, 0}}));
}

TEST_F(Startup, RowsAfterTheFortiethAreNotRead)
{
    std::string file;
    // This writes v0 to v40. The last row is dropped without an error, so v39 ends the table and
    // start-up succeeds.
    for (int i = 0; i < 41; ++i)
        file += "v" + std::to_string(i) + " vfs 1 0 0 rw\n";
    Server_fixture f(file);
    ASSERT_EQ(f.started(), 0);
    EXPECT_EQ(f.storage().table.count, 40u);
    EXPECT_EQ(f.storage().table.entries[39].name_view(), "v39");
}

TEST_F(Startup, ConfigurationsThatCannotBeServedLeaveNoTable)
{
    // Row a covers 0x10 blocks of 0x100 bytes, from 0 to 0x1000, which fixes what overlaps it
    // below and what just touches it.
    const std::string good = "a rpmb 100 0 10 rw\nb vfs 1 0 0 rw\n";
    // Numbers in the rows are hexadecimal. Start ffff00 is block 0xFFFF, so a second block no
    // longer fits in 16 bits; f00 with 2 blocks runs to 0x1100 and into a's last block; 0x100000
    // times 0x100000 is far beyond 32 bits.
    const char *const refused[] = {
        "c rpmb 200 1000 10 rw\n",     // block size
        "c rpmb 100 1080 10 rw\n",     // start not a whole block
        "c rpmb 100 ffff00 200 rw\n",  // past the 16-bit block addresses
        "c rpmb 100 f00 2 rw\n",       // overlaps a
        "a vfs 1 0 0 rw\n",            // a name twice
        "c vfs 100000 0 100000 rw\n",  // size beyond 32 bits
        "c vfs 1 0 100000000 rw\n",    // count beyond 32 bits
        "kol_52 vfs 1 0 0 rw\n",       // its key would be the master key
        "kol_mu vfs 1 0 0 rw\n",       // and this one the log key
    };
    // Each bad row follows two good ones, which shows that a single refused row empties the whole
    // table.
    for (const char *row : refused) {
        Server_fixture f(good + row);
        EXPECT_EQ(f.started(), -2) << row;
        EXPECT_EQ(f.storage().table.count, 0u) << row;
        EXPECT_TRUE(f.storage().nodes.empty()) << row;
        EXPECT_TRUE(f.reports().empty()) << row;
    }
    Server_fixture ok(good + "c rpmb 100 1000 10 rw\n");  // ends where a starts: no overlap
    EXPECT_EQ(ok.started(), 0);
    // A file with only a comment has no rows, and that is refused too.
    Server_fixture empty("# nothing\n");
    EXPECT_EQ(empty.started(), -2);
}

TEST_F(Startup, APartitionWithoutItsCapabilityEndsStartUp)
{
    // Four of the five partitions that need a gate get a capability; one gap is enough to fail.
    Server_fixture f(storage_test::test_partitions, {"sst_l1_secmgr", "sst_l1_km", "sst_l2_km", "odd"});
    EXPECT_EQ(f.started(), -2);  // no "sst_l1_ro"
    EXPECT_TRUE(f.reports().empty());
}

TEST_F(Startup, TheMonitorsAnswers)
{
    board::Device_config c = storage_test::storage_config();
    c.rpmb_mode = 1;
    c.preloader_key_status = 2;  // counts as programmed
    Storage_rig::instance().configure(c);
    Server_fixture f;
    ASSERT_EQ(f.started(), 0);
    const Monitor_info &m = f.storage().monitor;
    EXPECT_EQ(std::memcmp(m.rot_info, c.rot_info.data(), 48), 0);
    EXPECT_EQ(m.km4_available, 1);
    // The root-of-trust data is the first 48 bytes of the 96-byte KM4 data, so both are compared
    // with the same array.
    EXPECT_EQ(std::memcmp(m.km4_info, c.rot_info.data(), 96), 0);
    EXPECT_EQ(f.storage().rpmb.rpmb_mode, 1u);
    EXPECT_EQ(f.storage().rpmb.g_rpmb_key_status, 0);
    // All 96 bytes take six calls, and the first three bring the 48 bytes of root of trust.
    // Without KM4 it stops at three.
    EXPECT_EQ(Storage_rig::instance().monitor().calls(board::smc::root_of_trust), 6u);

    c.rpmb_mode = 0;
    c.preloader_key_status = 1;
    // These are the last four of the first 48 bytes, so the choice to skip KM4 can be made before
    // a fourth call.
    c.rot_info[44] = c.rot_info[45] = c.rot_info[46] = c.rot_info[47] = 0;  // os patch level 0: no KM4
    Storage_rig::instance().configure(c);
    Server_fixture no_km4;
    ASSERT_EQ(no_km4.started(), 0);
    EXPECT_EQ(no_km4.storage().monitor.km4_available, 0);
    EXPECT_EQ(no_km4.storage().rpmb.rpmb_mode, 0u);
    EXPECT_EQ(no_km4.storage().rpmb.g_rpmb_key_status, 1);
    EXPECT_EQ(Storage_rig::instance().monitor().calls(board::smc::root_of_trust), 3u);
}

TEST_F(Startup, MonitorFailures)
{
    using Reply = std::optional<plat::Kernel_reply>;
    // A failed root-of-trust call becomes -13 whatever its own code, while the mode call's error
    // is passed on as it is and its IPC error 3 becomes -2000 - 3. KM4 is available in the mode
    // cases because its data is read before the mode.
    struct {
        const char *what;
        std::function<void(board::Monitor &)> fault;
        int result;
        bool km4;
    } cases[] = {
        {"no call object",
         [](board::Monitor &m) {
             m.set_create_fault(plat::Kernel_reply{-12, 0});
         },
         -1, false},
        {"root of trust",
         [](board::Monitor &m) {
             m.set_fault(board::smc::root_of_trust, [](auto &) { return Reply({-5, 0}); });
         },
         -13, false},
        {"KM4 data (fourth call)",
         [](board::Monitor &m) {
             // The counter is shared because the handler outlives this lambda. Calls one to three
             // get the normal answer through nullopt and the fourth fails, which costs KM4 but
             // does not stop start-up.
             auto calls = std::make_shared<int>(0);
             m.set_fault(board::smc::root_of_trust, [calls](auto &) {
                 return ++*calls == 4 ? Reply({-5, 0}) : std::nullopt;
             });
         },
         0, false},
        {"RPMB mode",
         [](board::Monitor &m) { m.set_fault(board::smc::rpmb_mode, [](auto &) {
                                     return Reply({-7, 0});
                                 }); },
         -7, true},
        {"RPMB mode, IPC",
         [](board::Monitor &m) { m.set_fault(board::smc::rpmb_mode, [](auto &) {
                                     return Reply({0, 3});
                                 }); },
         -2003, true},
    };
    for (const auto &c : cases) {
        // Each case goes back to the standard device first and then sets its own fault.
        Storage_rig::instance().configure(storage_test::storage_config());
        c.fault(Storage_rig::instance().monitor());
        Server_fixture f;
        EXPECT_EQ(f.started(), c.result) << c.what;
        EXPECT_EQ(f.storage().monitor.km4_available, c.km4) << c.what;
        EXPECT_EQ(f.reports().size(), c.result == 0 ? 1u : 0u) << c.what;
    }
}

TEST_F(Startup, AReportThatIsNotTakenEndsStartUp)
{
    // The last argument is the answer to the report, and it becomes the start result unchanged.
    // The empty list withholds no capability, since start-up gets as far as reporting.
    Server_fixture f(storage_test::test_partitions, {}, -22);
    EXPECT_EQ(f.started(), -22);
    EXPECT_EQ(f.reports().size(), 1u);
}

}  // namespace
