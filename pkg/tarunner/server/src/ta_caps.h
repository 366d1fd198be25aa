// The named capabilities a TA can receive: the lists they are pushed and
// mapped from, in order, and the tables that choose them by UUID and flags.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/cap.h"
#include "tee_internal_api.h"

namespace VraLoader {

// A list entry: a name and the map flags (rights::server for the side that
// serves a gate). An entry without a name is empty: its index is passed
// over, nothing is pushed or mapped at it.
struct Cap_entry {
    const char *name;
    uint32_t map_flags;
};

// The common list (every TA's, in order) of one TA. Some of its names give
// access beyond the TA itself (normal-world memory and files, named
// semaphores): the common list only keeps their places. Such a
// name is there when one of grants (the TA's driver list, static row or flag
// list) gives it; otherwise its entry is empty (no name), so nothing is
// pushed or mapped at its index and the later names keep their indices.
std::vector<Cap_entry> common_caps_for(std::span<const std::span<const Cap_entry>> grants);
// Driver TAs (ta_type 1) only.
std::span<const Cap_entry> driver_caps();
// The two storage names.
std::span<const Cap_entry> sst_client_caps();
std::span<const Cap_entry> rpmb_client_caps();

// A row of the static TA capability table: five entries, unused ones unnamed
// (the row ends at the first of them).
struct Static_ta_row {
    TEE_UUID uuid;
    Cap_entry caps[5];
};

// A row of the static storage table: the loader's own capabilities that
// become the TA's storage clients.
struct Static_sst_row {
    TEE_UUID uuid;
    const char *rpmb_cap;
    const char *vfs_cap;
};

const Static_ta_row *find_static_ta_caps(const TEE_UUID &uuid);
const Static_sst_row *find_static_sst_caps(const TEE_UUID &uuid);

// The entries of a row up to its first unnamed one.
std::span<const Cap_entry> row_caps(const Static_ta_row &row);

// The flag list of a TA's `ta_flags` (seven entries at most). Bits 28 and 29
// make the two TUI gates on their first use (throws the platform's runtime
// error when they cannot be made; the next TA that asks tries again).
using Flag_list = std::vector<Cap_entry>;
void get_ta_flag_caps(Flag_list *list, uint32_t ta_flags);

// The TUI notice and display gates (invalid before their first use).
plat::Cap tui_notice_gate();
plat::Cap tui_display_gate();

}  // namespace VraLoader
