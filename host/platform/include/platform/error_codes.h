// The platform's error codes, as its servers answer them in a reply label.
#pragma once

namespace plat::err {

inline constexpr int perm = -1;  // no permission: the object may not do that
inline constexpr int not_found = -2;
inline constexpr int io = -5;  // an operation that could not be carried out
inline constexpr int no_memory = -12;
inline constexpr int invalid = -22;
inline constexpr int unsupported = -38;     // no such operation
inline constexpr int wrong_protocol = -39;  // the request's protocol label is not the object's

}  // namespace plat::err
