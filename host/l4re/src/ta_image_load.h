// Loading a TA image: its manifest and its entry points.
#pragma once

#include <optional>

#include "platform/cap.h"
#include "ta_entry.h"
#include "tarunner/ta_manifest.h"

namespace l4re {

struct Loaded_ta {
    VraLoader::ta_manifest manifest;
    Ta_entry entry;
};

// The TA in the image dataspace, linked into this program; none when the
// image is not an ELF file of this platform or lacks an entry point.
std::optional<Loaded_ta> load_ta(plat::Cap image);

}  // namespace l4re
