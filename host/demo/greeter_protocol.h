// The demo's one request: {op 1, length} with a dataspace item holding text;
// the greeter turns the text to upper case in place and answers the length.
#pragma once

namespace demo {

inline constexpr int label = 0x4700;
inline constexpr unsigned op_shout = 1;

}  // namespace demo
