// One TA query of the "VSD" server: the TA asked for, and the dataspace of
// its image once it was loaded.
#pragma once

#include <cstdint>

#include "tee_uuid.h"
#include "util/cap_ref.h"

inline constexpr uint32_t ta_query_name_size = 40;  // at most 39 bytes and a NUL

struct Ta_query {
    Tee_uuid uuid{};  // zero for a legacy name
    char name[ta_query_name_size] = {};
    Cap_ref image;  // empty until the image was loaded
};

// Locates, loads and verifies the queried TA. 0 (the image is in
// query.image), or a result code of Verify_result. The image may be loaded
// also when the verification fails; dropping the query releases it.
int package_query_ta(Ta_query &query);
