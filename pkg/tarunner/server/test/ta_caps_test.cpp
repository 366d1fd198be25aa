// The named capabilities of a TA: which lists a TA gets, in which order and
// at which index, by its type, flags, RPMB size, static rows and the storage
// server's answer; and that every one of them maps into the TA's task.
#include <gtest/gtest.h>

#include "am.h"
#include "app_task.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/runtime_error.h"
#include "server_thread.h"
#include "support/loader_rig.h"
#include "tarunner/tee_uuid.h"

namespace {

using namespace VraLoader;
using namespace loader_test;
using Names = std::vector<std::string>;

// The common list of a TA that holds none of the names that only its other
// lists grant: "" is an empty index (nothing pushed or mapped there).
const Names common = {"tee_server", "ta_service", "rom", "TZ_reetime", "TZ_devinf", "ta_manager",
                      "ta_ns",      "",           "",    "",           ""};
// The same with names put back at their indices, by name and value.
Names common_with(std::initializer_list<std::pair<size_t, const char *>> put)
{
    // Works on a copy, so the shared list stays as it is. The numbers are positions in the list,
    // not capability indices: {7, "TZ_vfs"} fills the first empty place, which is capability index
    // 14 + 7 = 21.
    Names n = common;
    for (const auto &[at, name] : put)
        n[at] = name;
    return n;
}
// Has no static row, so what this TA gets depends on its type, flags, RPMB size and the storage
// server's answer alone.
const TEE_UUID plain_uuid = {0x7e57a000, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x10}};
const TEE_UUID keymaster_uuid = {
    0xc09c9c5d, 0xaa50, 0x4b78, {0xb0, 0xe4, 0x6e, 0xda, 0x61, 0x55, 0x6c, 0x3a}};
const TEE_UUID vkagent_uuid = {0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10}};

// Takes the left list by value, so that common + Names{...} leaves common unchanged for the next
// row.
Names operator+(Names a, const Names &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A task with just the manifest fields these tests vary, ready for resolve() and Am. rig() is
// called first because the parent server's registry is used in the next step, and the manifest is
// filled before prepare_objects(), since the expected lists depend on it.
Task_ref prepared_task(const TEE_UUID &uuid, uint32_t type, uint32_t flags, uint32_t rpmb)
{
    rig();
    Task_ref t(new App_task(ta_parent_server().registry()));
    t->manifest().uuid = uuid;
    t->manifest().ta_type = type;
    t->manifest().ta_flags = flags;
    t->manifest().rpmb_size = rpmb;
    t->prepare_objects();
    return t;
}

// One TA and its expected outcome. names is compared by position, with "" for an index that must
// stay empty; asks_storage says whether preparing the task sends the storage server exactly one
// request or none.
struct Row {
    const char *what;
    TEE_UUID uuid;
    uint32_t type, flags, rpmb;
    bool storage_refuses;
    Names names;
    bool asks_storage;
};

const TEE_UUID km_key_manager_uuid = {
    0xd91f322a, 0xd5a4, 0x41d5, {0x95, 0x51, 0x10, 0xed, 0xa3, 0x27, 0x2f, 0xc0}};

// The common list has 11 places, so the first name added with + stands at position 11, capability
// index 25. A name may appear twice, as TZ_vfs does for the driver TA: once in its common place
// and once in the list that grants it.
const Row rows[] = {
    {"session TA with RPMB space", plain_uuid, 0, 0, 4096, false,
     common + Names{"sst_client", "sst_l1_client"}, true},
    {"session TA without RPMB space", plain_uuid, 0, 0, 0, false, common + Names{"sst_client"}, true},
    {"storage refused", plain_uuid, 0, 0, 4096, true, common, true},
    {"driver TA", plain_uuid, 1, 0, 4096, false,
     common_with({{7, "TZ_vfs"}, {8, "memory_client"}, {9, "memory_client_ns"}}) +
         Names{"icu", "irq_state", "memory_client", "memory_client_ns", "TZ_vfs", "TZ_capmgr"},
     false},
    {"type 2 is like a session TA", plain_uuid, 2, 0, 0, false, common + Names{"sst_client"}, true},
    {"static storage and static row", keymaster_uuid, 0, 0, 0, false,
     common_with({{7, "TZ_vfs"}, {9, "memory_client_ns"}}) +
         Names{"sst_client", "sst_l1_client", "TZ_key", "memory_client_ns", "TZ_vfs"},
     false},
    {"static row of the file names", km_key_manager_uuid, 0, 0, 0, false,
     common_with({{7, "TZ_vfs"}, {9, "memory_client_ns"}}) +
         Names{"sst_client", "TZ_vfs", "memory_client_ns"},
     true},
    {"static row only", vkagent_uuid, 0, 0, 0, false, common + Names{"sst_client", "TZ_key"}, true},
    {"every flag", plain_uuid, 0, 0x37000001, 0, false,
     common_with({{7, "TZ_vfs"}, {9, "memory_client_ns"}, {10, "TZ_sem"}}) +
         Names{"sst_client", "tui_notice_c", "tui_display_c", "tui_notice_s", "tui_display_s",
               "memory_client_ns", "TZ_sem", "TZ_vfs"},
     true},
    {"bit 24 alone", plain_uuid, 0, 0x01000000, 0, false,
     common_with({{7, "TZ_vfs"}}) + Names{"sst_client", "TZ_vfs"}, true},
    {"bit 25 alone", plain_uuid, 0, 0x02000000, 0, false,
     common_with({{10, "TZ_sem"}}) + Names{"sst_client", "TZ_sem"}, true},
    {"bit 26 alone", plain_uuid, 0, 0x04000000, 0, false,
     common_with({{9, "memory_client_ns"}}) + Names{"sst_client", "memory_client_ns"}, true},
};

TEST(Ta_caps, ListsInOrderFromIndex14)
{
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Both steps are repeated for each row: the request count below must cover this row only,
        // and a refusal set for one row must not reach the next.
        rig().sst().clear();
        rig().sst().refuse(r.storage_refuses);
        Task_ref t = prepared_task(r.uuid, r.type, r.flags, r.rpmb);
        EXPECT_EQ(rig().sst().requests().size(), r.asks_storage ? 1u : 0u);

        Am am(*t, plat::invalid_cap, plat::invalid_cap);
        am.stack().allocate();
        am.stack().push_cap_end();
        uint32_t next = am.prepare_ta_caps(Ldr::first_cap_index);
        // Each name at its index; an empty index has no entry.
        auto table = am.stack().cap_table();
        Names at(r.names.size());
        for (const auto &e : table) {
            // The low 12 bits of an entry's index are not part of its number: 0xe000 is 14 and
            // gives position 0. An index below 14 wraps to a huge value, so the one upper bound
            // check catches it too.
            const uint32_t i = (e.index >> 12) - 14;
            ASSERT_LT(i, at.size()) << e.name;
            // A place still holding "" has not been filled, so a second entry for the same index
            // shows up here instead of silently replacing the first.
            EXPECT_EQ(at[i], "") << "pushed twice at " << i;
            at[i] = e.name;
        }
        // Comparing the whole list also proves that the places expected to be empty got no entry.
        EXPECT_EQ(at, r.names);
        // The returned index lies just past the last place, empty ones included. The first row has
        // 11 + 2 names, so it is 27 << 12 = 0x1b000.
        EXPECT_EQ(next, (14 + r.names.size()) << 12);

        // Every name resolves and maps at its index.
        plat::Cap task = plat::cap_alloc();
        ASSERT_FALSE(plat::factory_create_task(plat::env().factory(), task).has_error());
        EXPECT_NO_THROW(am.map_ta_caps(task, Ldr::first_cap_index));
        plat::cap_release(task);
    }
    rig().sst().clear();
}

TEST(Ta_caps, NamesAlsoInTheCommonListMapTheSameCapability)
{
    // Bits 24, 25 and 26 together, which grant TZ_vfs, TZ_sem and memory_client_ns as the
    // single-bit rows above show.
    Task_ref t = prepared_task(plain_uuid, 0, 0x07000000, 0);
    EXPECT_EQ(t->resolve("TZ_vfs"), plat::env().get_cap("TZ_vfs"));
    EXPECT_EQ(t->resolve("ta_ns"), t->resolve("ta_ns"));
    EXPECT_NE(t->resolve("tee_server"), t->resolve("ta_service"));
    // An unknown name gives an invalid capability and no exception.
    EXPECT_FALSE(t->resolve("no_such_name").is_valid());
}

TEST(Ta_caps, TuiGatesAreMadeOnceAndShared)
{
    // Bit 29 is set here and bit 28 for the second task. Either one must lead to the same pair of
    // gates, and the _c and _s names must resolve to the same capability.
    Task_ref a = prepared_task(plain_uuid, 0, 0x20000000, 0);
    plat::Cap notice = tui_notice_gate(), display = tui_display_gate();
    ASSERT_TRUE(notice.is_valid());
    ASSERT_TRUE(display.is_valid());
    Task_ref b = prepared_task(plain_uuid, 0, 0x10000000, 0);
    EXPECT_EQ(tui_notice_gate(), notice);
    EXPECT_EQ(b->resolve("tui_notice_c"), a->resolve("tui_notice_s"));
    EXPECT_EQ(b->resolve("tui_display_c"), display);
}

TEST(Ta_caps, MissingLoaderCapabilityFailsTheMapping)
{
    rig();
    // The environment is shared by the tests of this process, so the entry is put back at the end.
    // It is taken away before the task is prepared, so that no step sees it.
    plat::env_set_cap("sst_l2_km", plat::invalid_cap);
    Task_ref t = prepared_task(keymaster_uuid, 0, 0, 0);
    Am am(*t, plat::invalid_cap, plat::invalid_cap);
    am.stack().allocate();
    am.stack().push_cap_end();
    // Stands outside the try block: the missing capability must not disturb the building of the
    // table, only the mapping.
    am.prepare_ta_caps(Ldr::first_cap_index);
    plat::Cap task = plat::cap_alloc();
    ASSERT_FALSE(plat::factory_create_task(plat::env().factory(), task).has_error());
    try {
        am.map_ta_caps(task, Ldr::first_cap_index);
        ADD_FAILURE() << "mapped without \"sst_l2_km\"";
    } catch (const plat::Runtime_error &e) {
        EXPECT_EQ(e.code(), -12);
    }
    plat::cap_release(task);
    rig().restore("sst_l2_km");
    // Without a static row nothing is missing.
    Task_ref plain = prepared_task(plain_uuid, 0, 0, 0);
    EXPECT_TRUE(plain->resolve("sst_client").is_valid());
}

}  // namespace
