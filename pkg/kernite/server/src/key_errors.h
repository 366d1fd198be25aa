// The result the key server's requests are refused with.
#pragma once

namespace kernite {

// A request that is unknown, malformed or not allowed now, or names a
// buffer or key that does not exist.
inline constexpr int refused = -38;

}  // namespace kernite
