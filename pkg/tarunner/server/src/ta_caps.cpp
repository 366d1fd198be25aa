/*
 * Chooses which named capabilities a TA receives. The static tables are searched by UUID, the flag
 * table by the bits of ta_flags, and the fixed lists are handed out as spans; common_caps_for
 * takes such lists as grants and blanks the held-back common names that none of them gives. Lists
 * are matched by name, and a null name marks an unused entry. The two TUI gates are the only state
 * that changes: get_ta_flag_caps has them made, under a lock, when a TUI flag is first seen.
 */
#include "ta_caps.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/runtime_error.h"
#include "tarunner/ta_manifest.h"
#include "tarunner/tee_uuid.h"
#include "vklog/log.h"

namespace VraLoader {
namespace {

constexpr uint32_t serve = plat::rights::server;

const Cap_entry common[] = {
    {"tee_server", serve}, {"ta_service", serve},   {"rom", 0},    {"TZ_reetime", 0},
    {"TZ_devinf", 0},      {"ta_manager", 0},       {"ta_ns", 0},  {"TZ_vfs", 0},
    {"memory_client", 0},  {"memory_client_ns", 0}, {"TZ_sem", 0},
};
// Names of the common list that only a TA's other lists grant. ("rom" stays:
// it is the TA's view of the boot file set, with only what a TA task reads.)
constexpr const char *granted_elsewhere[] = {"TZ_vfs", "memory_client", "memory_client_ns", "TZ_sem"};
const Cap_entry driver[] = {
    {"icu", 0},    {"irq_state", 0}, {"memory_client", 0}, {"memory_client_ns", 0},
    {"TZ_vfs", 0}, {"TZ_capmgr", 0},
};
const Cap_entry sst_client[] = {{"sst_client", 0}};
const Cap_entry rpmb_client[] = {{"sst_l1_client", 0}};

constexpr TEE_UUID table_end = {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

// Entries left out of a row are zero-filled, and their null names end the row for row_caps. The
// search stops at the first row that matches, so a second row for the same UUID would have no
// effect.
const Static_ta_row static_ta_caps[] = {
    {{0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10}}, {{"TZ_key", 0}}},
    {{0xc09c9c5d, 0xaa50, 0x4b78, {0xb0, 0xe4, 0x6e, 0xda, 0x61, 0x55, 0x6c, 0x3a}},
     {{"TZ_key", 0}, {"memory_client_ns", 0}, {"TZ_vfs", 0}}},
    {{0xd91f322a, 0xd5a4, 0x41d5, {0x95, 0x51, 0x10, 0xed, 0xa3, 0x27, 0x2f, 0xc0}},
     {{"TZ_vfs", 0}, {"memory_client_ns", 0}}},
    {{0x08010203, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
     {{"memory_client_ns", 0}, {"TZ_vfs", 0}}},
    {{0xd78d338b, 0x1ac3, 0x49e0, {0x9f, 0x65, 0xf4, 0xef, 0xe1, 0x79, 0x73, 0x9d}},
     {{"memory_client_ns", 0}, {"TZ_vfs", 0}}},
    {{0x14498ace, 0x2a8f, 0x11e8, {0x80, 0xc8, 0x50, 0x9a, 0x4c, 0x14, 0x6f, 0x4c}},
     {{"memory_client_ns", 0}, {"TZ_vfs", 0}}},
    {{0xba37cfb1, 0xd8bf, 0x11e7, {0xb4, 0x2e, 0x06, 0x04, 0x00, 0xef, 0x53, 0x15}},
     {{"TZ_capmgr", 0}, {"memory_client_ns", 0}, {"TZ_vfs", 0}}},
    {{0x22e039bb, 0xf736, 0x4adc, {0xa2, 0xa7, 0x32, 0xe7, 0x6a, 0x15, 0x33, 0xcc}}, {{"sec_manager", 0}}},
    {table_end, {}},
};

// The strings follow the field order of Static_sst_row: "sst_l1_km" is the rpmb_cap and
// "sst_l2_km" the vfs_cap.
const Static_sst_row static_sst_caps[] = {
    {{0xc09c9c5d, 0xaa50, 0x4b78, {0xb0, 0xe4, 0x6e, 0xda, 0x61, 0x55, 0x6c, 0x3a}},
     "sst_l1_km",
     "sst_l2_km"},
    {table_end, nullptr, nullptr},
};

// Walks a table of rows ended by the all-0xFF UUID, with the debug lines of the search.
template <class Row>
const Row *find_row(const Row *rows, const TEE_UUID &uuid, const char *not_found)
{
    vk_pf_log_msg(VK_LOG_DEBUG, "uuid=%s\n", uuid_name(uuid).data());
    for (const Row *r = rows;; ++r) {
        vk_pf_log_msg(VK_LOG_DEBUG, "compare uuid=%s\n", uuid_name(r->uuid).data());
        // Tested before the match, so that asking for the all-0xFF UUID finds nothing instead of
        // the end row.
        if (uuid_equal(r->uuid, table_end)) {
            vk_pf_log_msg(VK_LOG_DEBUG, "%s", not_found);
            return nullptr;
        }
        if (uuid_equal(r->uuid, uuid))
            return r;
    }
}

// The two TUI gates, made once for the program.
struct Tui_gates {
    std::mutex lock;
    plat::Cap notice = plat::invalid_cap;
    plat::Cap display = plat::invalid_cap;
    bool exist = false;
};

Tui_gates &tui()
{
    static auto *g = new Tui_gates;  // released when the program ends
    return *g;
}

plat::Cap make_tui_gate()
{
    plat::Cap slot = plat::cap_alloc();
    if (!slot.is_valid())
        throw plat::Runtime_error(-12, "allocating ipc gate cap");
    plat::Msgtag t = plat::factory_create_gate(plat::env().factory(), slot);
    // Creation can fail in two ways, by an error in the tag or by a nonzero label. Either way the
    // slot is freed before the throw, so a failed attempt does not use one up.
    if (t.has_error() || t.label() != 0) {
        plat::cap_free(slot);
        throw plat::Runtime_error(plat::ipc_result(t), "allocating new ipc gate");
    }
    return slot;
}

void make_tui_gates()
{
    Tui_gates &g = tui();
    // Held while both gates are made, so two threads cannot each make a pair.
    std::lock_guard l(g.lock);
    if (g.exist)
        return;
    plat::Cap notice = make_tui_gate();
    try {
        g.display = make_tui_gate();
    } catch (...) {
        // Without this the first gate would leak: exist is still false, so the next call makes
        // both afresh.
        plat::cap_release(notice);
        throw;
    }
    g.notice = notice;
    g.exist = true;
}

}  // namespace

// Blanks entries in a copy of the common list rather than erasing them. With no grants, indices 7
// to 10 ("TZ_vfs" to "TZ_sem") lose their names; if a grant names "TZ_vfs", index 7 keeps it. A
// grant only decides whether the entry stays: its map flags are those of the common list.
std::vector<Cap_entry> common_caps_for(std::span<const std::span<const Cap_entry>> grants)
{
    auto named = [](const char *a, const char *b) { return std::strcmp(a, b) == 0; };
    auto granted = [&](const char *name) {
        for (std::span<const Cap_entry> list : grants)
            for (const Cap_entry &e : list)
                if (e.name && named(e.name, name))
                    return true;
        return false;
    };
    auto held_back = [&](const char *name) {
        return std::any_of(std::begin(granted_elsewhere), std::end(granted_elsewhere),
                           [&](const char *g) { return named(g, name); });
    };
    std::vector<Cap_entry> list(std::begin(common), std::end(common));
    for (Cap_entry &e : list)
        if (held_back(e.name) && !granted(e.name))
            e = {nullptr, 0};
    return list;
}

std::span<const Cap_entry> driver_caps()
{
    return driver;
}
std::span<const Cap_entry> sst_client_caps()
{
    return sst_client;
}
std::span<const Cap_entry> rpmb_client_caps()
{
    return rpmb_client;
}

const Static_ta_row *find_static_ta_caps(const TEE_UUID &uuid)
{
    const Static_ta_row *r = find_row(static_ta_caps, uuid, "static ta caps not found\n");
    if (r)
        vk_pf_log_msg(VK_LOG_DEBUG, "static ta caps was found\n");
    return r;
}

const Static_sst_row *find_static_sst_caps(const TEE_UUID &uuid)
{
    const Static_sst_row *r = find_row(static_sst_caps, uuid, "static sst cap not found\n");
    if (r)
        vk_pf_log_msg(VK_LOG_DEBUG, "static sst cap was found, vfs_cap=%s rpmb_cap=%s\n", r->vfs_cap,
                      r->rpmb_cap);
    return r;
}

std::span<const Cap_entry> row_caps(const Static_ta_row &row)
{
    // The bound matters for a row with all its entries in use, which has no unnamed one to stop
    // at.
    size_t n = 0;
    while (n < std::size(row.caps) && row.caps[n].name)
        ++n;
    return {row.caps, n};
}

// Replaces what the list held and fills it in table order: tz_sem and tui_client together give
// "tui_notice_c", "tui_display_c", "TZ_sem". A null list returns before a gate is made.
void get_ta_flag_caps(Flag_list *list, uint32_t ta_flags)
{
    vk_pf_log_msg(VK_LOG_DEBUG, "ta_flags=%d\n", static_cast<int>(ta_flags));
    if (!list)
        return;
    list->clear();
    // Done before an entry is added, so that a throw leaves the list empty and not half filled.
    if (ta_flags & (ta_flag::tui_client | ta_flag::tui_server))
        make_tui_gates();
    // Two entries, because a TUI flag gives two names; for the other flags the second is
    // zero-filled and skipped below.
    struct Flag_caps {
        uint32_t bit;
        Cap_entry caps[2];
    };
    static const Flag_caps table[] = {
        {ta_flag::tui_client, {{"tui_notice_c", 0}, {"tui_display_c", 0}}},
        {ta_flag::tui_server, {{"tui_notice_s", serve}, {"tui_display_s", serve}}},
        {ta_flag::memory_client_ns, {{"memory_client_ns", 0}}},
        {ta_flag::tz_sem, {{"TZ_sem", 0}}},
        {ta_flag::tz_vfs, {{"TZ_vfs", 0}}},
    };
    for (const Flag_caps &f : table)
        if (ta_flags & f.bit)
            for (const Cap_entry &e : f.caps)
                if (e.name)
                    list->push_back(e);
    vk_pf_log_msg(VK_LOG_DEBUG, "return %d cap for TA\n", static_cast<int>(list->size()));
}

plat::Cap tui_notice_gate()
{
    // The lock keeps a caller from reading a gate while make_tui_gates is still setting the pair.
    std::lock_guard l(tui().lock);
    return tui().notice;
}

plat::Cap tui_display_gate()
{
    std::lock_guard l(tui().lock);
    return tui().display;
}

}  // namespace VraLoader
