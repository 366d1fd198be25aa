// Marshalling of a TA buffer. On the caller's side (the loader, or a TA
// that calls another TA through a bridge) the parameters go into the buffer
// before an open or invoke request and the outputs come back after it; on
// the serving side they are read out and the answer written back. The buffer
// is shared, so every slot is read once.
#pragma once

#include <cstdint>
#include <span>

namespace VraMgmt {

inline constexpr unsigned buffer_params = 4;

// A parameter on the caller's side: a value {a, b} or a memory reference
// {data, size}; the types word says which.
struct Buffer_param {
    uint32_t a = 0, b = 0;
    uint8_t *data = nullptr;
    uint32_t size = 0;
};

// GlobalPlatform parameter types (4 bits each in the types word).
uint32_t param_type(uint32_t types, unsigned i);
bool is_memref_type(uint32_t t);
bool is_output_type(uint32_t t);

// Writes the types word and the parameters; memory inputs are copied, memory
// outputs zeroed. False when a memory reference does not fit; `room` and
// `size` then tell the room left before it and its size.
bool fill_buffer(std::span<uint8_t> buf, uint32_t types, const Buffer_param (&p)[buffer_params],
                 uint32_t &room, uint32_t &size);

// How the outputs came back.
struct Read_back {
    // A memory output larger than the caller's: nothing was copied for it,
    // its size now holds the size the TA asked for.
    bool larger = false;
    unsigned larger_param = 0;
    uint32_t larger_size = 0, caller_size = 0;
    // A memory output the TA placed outside the buffer's data area.
    bool outside = false;
};

// Copies value outputs and memory outputs back from the buffer.
Read_back read_buffer(std::span<const uint8_t> buf, uint32_t types, Buffer_param (&p)[buffer_params]);

// The TA's result in the buffer.
uint32_t buffer_result(std::span<const uint8_t> buf);

// The serving side (the TA runtime, and the loader when it relays a bridge's
// requests): the types word and the parameters the caller wrote, memory
// references pointing into buf. Each slot is read once; false when buf is
// shorter than its header or a memory reference does not lie inside the
// data area.
bool read_request(std::span<uint8_t> buf, uint32_t &types, Buffer_param (&p)[buffer_params]);
// Writes the value outputs, the memory output sizes and the result back.
void write_answer(std::span<uint8_t> buf, uint32_t types, const Buffer_param (&p)[buffer_params],
                  uint32_t result);

}  // namespace VraMgmt
