// What a TA task may make: its factory's kinds of object and its memory
// allocator's quota. A TA gets these in place of the loader's own factory and
// allocator, so that it can neither reach the monitor nor exhaust memory.
#pragma once

#include <cstdint>

#include "platform/factory.h"
#include "tarunner/ta_manifest.h"

namespace VraLoader {

// Gates for the servers a TA runs, and secure-monitor call objects for the
// crypto library's random words (that call and no other); a driver TA also
// makes the interrupt objects it binds on its interrupt controller.
plat::Factory_limits ta_factory_limits(const ta_manifest &m);

// Bytes a TA's dataspaces may hold at a time (its buffer, its program's
// memory, the file library's buffers).
uint64_t ta_memory_quota();
// A setting; tests make it small.
void set_ta_memory_quota(uint64_t bytes);

}  // namespace VraLoader
