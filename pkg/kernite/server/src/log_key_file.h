// The wrapped log key in the normal world's file system, for the normal
// world's log reader.
#pragma once

#include "key_table.h"

namespace kernite {

inline constexpr const char *log_key_file = "/mnt/vendor/persist/LOG.ini";

// Writes the wrapped log key to the file: 0, or -38 when no key is wrapped
// yet (nothing written), -5 when the file cannot be written whole.
int write_log_key_file(const Seckey_table &t);

}  // namespace kernite
