// What a context holds: its connection to the device's TEE driver and its
// staging area, which the driver mirrors in a region of the shared pool.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tee_client_api.h"
#include "tee_driver/range_allocator.h"

namespace teec {

// A piece of the staging area that one request moves into the pool before
// it is posted (and back once it is answered, for out).
struct Range {
    uint32_t offset;
    uint32_t length;
    bool out;
};

}  // namespace teec

struct teec_context_state {
    // The staging area of every context.
    static constexpr uint32_t area_size = 2 * 1024 * 1024;
    // Request blocks, temporary buffers and shared memory lie at multiples of 8.
    static constexpr uint32_t piece_align = 8;

    teec_context_state(int socket, uint8_t *area, uint64_t region);
    ~teec_context_state();
    teec_context_state(const teec_context_state &) = delete;
    teec_context_state &operator=(const teec_context_state &) = delete;

    // Connects to the driver at path and has it give the context its region.
    static TEEC_Result connect(const std::string &path, teec_context_state **out);

    // A piece of the area for n bytes, or none when it is full.
    std::optional<uint32_t> take(size_t n);
    void give_back(uint32_t offset) { pieces.give_back(offset); }
    uint8_t *at(uint32_t offset) { return area + offset; }
    uint64_t pool_address(uint64_t offset) const { return region + offset; }

    // Has the driver post the request block at block (size bytes) with the
    // ranges; false when the device did not answer it.
    bool transact(uint32_t block, uint32_t size, const std::vector<teec::Range> &ranges);

    const int socket;
    uint8_t *const area;
    const uint64_t region;  // pool address of the area's first byte
    tee_driver::Range_allocator pieces{area_size, piece_align};
    std::mutex lock;  // one request of the context at a time
};
