// Where a TA's image is installed in the normal world's file system, which
// makes its kind: a system TA under the system root, a third-party TA in the
// data area, or a legacy TA found by its name.
#pragma once

#include <cstdint>

#include "tee_uuid.h"

enum Ta_kind : int {
    TA_NOT_INSTALLED = 0,
    TA_LEGACY = 1,
    TA_SYSTEM = 2,
    TA_THIRD = 3,
};

inline constexpr uint32_t ta_path_size = 128;

// The start argument: 6 puts system TA images under "/system", any other
// value under "/vendor".
inline constexpr int root_selector_system = 6;
void set_root_selector(int value);
int root_selector();

// The image path of the TA of that kind into out; false when it has none (a
// zero UUID, a legacy name that is not a plain file name, a path too long).
bool ta_image_path(Ta_kind kind, const Tee_uuid &uuid, const char *name, char out[ta_path_size]);
// Whether the TA's image of that kind is installed (the file opens).
bool is_ta_installed(Ta_kind kind, const Tee_uuid &uuid, const char *name);
// The kind of the TA: legacy by its name, else system, else third, else not
// installed, in that order.
Ta_kind get_ta_type(const Tee_uuid &uuid, const char *name);

// The legacy identity stays empty: no name is a legacy TA's.
bool is_legacy_ta_name(const char *name);
// 0 with the legacy TA's UUID, -1 when name is not the legacy TA's.
int get_legacy_ta_uuid(const char *name, Tee_uuid *out);
