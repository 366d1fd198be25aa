// Where TA images are installed in the normal world's file system: the
// security manager finds a TA's image there, and its kind by the place. The
// board installs the sample TAs of its default device in the same place.
//
//   system TA       <system root>/<uuid>.ta
//   third-party TA  <third-party root>/<uuid>/<uuid>.ta
//   legacy TA       <legacy root>/<name>/tee
// <uuid> is the TA's UUID as 32 lower-case hexadecimal digits.
#pragma once

namespace ta_install {

// The system root under "/system" (the security manager started with the
// system selector) or under "/vendor".
inline constexpr const char *system_root = "/system/wyx/ta";
inline constexpr const char *vendor_root = "/vendor/wyx/ta";
inline constexpr const char *third_party_root = "/data/vendor/wyx/ta";
inline constexpr const char *legacy_root = "/data/vendor/wyx";

inline constexpr const char *image_suffix = ".ta";
inline constexpr const char *legacy_file = "tee";

}  // namespace ta_install
