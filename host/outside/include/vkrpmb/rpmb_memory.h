// The in-memory backend of the RPMB client library (vkrpmb/rpmb.h), for
// tests: one device per process, kept across the "reboots" a test plays, with
// knobs that reach every path of a caller: the open answer, the key state,
// failing reads and writes, and a power cut after the n-th block write.
#pragma once

#include <cstdint>
#include <vector>

namespace rpmb_memory {

// A fresh, zero-filled device of that geometry; every knob and counter is
// cleared and the power is on.
void reset(uint32_t block_count = 1024, uint32_t block_size = 256);

// What rpmb_open answers from now on (0 opens a bracket).
void set_open_result(int result);
// What rpmb_get_key_status answers (RPMB_KEY_MATCHED after reset).
void set_key_status(int status);
// The nth read call from now on (1: the next one) and the count - 1 after it
// fail with RPMB_ERR_IO.
void fail_reads(uint32_t nth, uint32_t count = 1);
// The nth block write from now on (1: the next block) and the count - 1 after
// it are refused with RPMB_ERR_IO; the power stays on and later blocks of the
// same call are not written.
void fail_block_writes(uint32_t nth, uint32_t count = 1);
// After n more block writes the power fails: the block that would be the
// (n + 1)-th is not written and every call fails with RPMB_ERR_NO_DEVICE until
// power_on. n = 0 cuts before the next block.
void cut_power_after(uint32_t block_writes);
// Power back on (the blocks keep what was written); the bracket is closed and
// the fault knobs are cleared, as after a reboot.
void power_on();
bool powered();

// Inspection and set-up, outside any bracket and without counting.
std::vector<uint8_t> block(uint32_t number);
void set_block(uint32_t number, const std::vector<uint8_t> &data);
// Block writes and read calls since reset.
uint32_t block_writes();
uint32_t read_calls();
// Whether a bracket is open.
bool bracket_open();

}  // namespace rpmb_memory
