// A program's side of "icu": an interrupt object of its own, bound to an
// interrupt number that the device then raises.
#pragma once

#include <cstdint>

#include "platform/cap.h"

namespace outside {

// A new interrupt object bound to number through the "icu" of the start
// environment; the object, and the bind's answer in *answer (0 bound, else
// the refusal or -2000 minus the IPC error code).
plat::Cap icu_bind_new_irq(uint32_t number, int *answer);

}  // namespace outside
