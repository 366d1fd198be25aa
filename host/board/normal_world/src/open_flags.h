// Open flags as the normal world numbers them, translated to the host's.
#pragma once

#include <cstdint>

namespace nw {

// Host open flags, or -EINVAL for an unknown bit or access mode.
int host_open_flags(uint32_t wire_flags);

}  // namespace nw
