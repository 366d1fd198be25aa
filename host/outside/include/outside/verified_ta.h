// The verified-image client: a TA image verified by the security manager,
// from its "VSD" name space.
//
//   label 0x4001 {0 (query), string: package, string: 32-digit UUID name}
//   -> label 0 and one dataspace item, or label -2
// A string is a length word and that many bytes.
#pragma once

#include "platform/cap.h"

// 0 when slot has received the verified image of the TA named `name` for
// the package `package`; non-zero otherwise (also when "VSD" did not answer
// within 30 s).
int open_verified_ta(const char *package, const char *name, plat::Cap slot);
