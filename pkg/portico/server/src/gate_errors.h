// Result codes the gate's servers and its posting answer with.
#pragma once

namespace portico {

// An unknown or incomplete request, or an outgoing ring that cannot take an
// entry (the negated ENOSYS of the normal world).
inline constexpr int unsupported = -38;

}  // namespace portico
