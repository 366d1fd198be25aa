// Setting up the mapped queue memory for the dispatcher.
#pragma once

#include <cstdint>

#include "nq_dispatcher.h"

namespace portico {

// Writes the gate's build identification at offset 0 of the queue memory.
void write_build_identification(uint8_t *memory);

// Makes the descriptors of parts 0, 1 and 2 at offsets 0, P and 2P of the
// mapped queue memory of size bytes and attaches them. 0, or -22 (with an
// error line) when size gives no usable part: more than the 32-bit mapping
// covers, or parts too small for a header and two slots.
int attach_queue_memory(Nq_dispatcher &dispatcher, uint8_t *memory, uint64_t size);

}  // namespace portico
