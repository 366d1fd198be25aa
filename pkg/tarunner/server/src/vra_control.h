// The TA's buffer on the loader's side: obtained once with the buffer
// request, attached in the loader, filled before each open and invoke and
// read back after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/cap.h"
#include "tarunner/ta_buffer.h"

namespace VraMgmt {

class Vra_control {
public:
    Vra_control(plat::Cap ds, uint8_t *addr, uint64_t size, uint32_t semaphore);
    ~Vra_control();
    Vra_control(const Vra_control &) = delete;
    Vra_control &operator=(const Vra_control &) = delete;

    std::span<uint8_t> bytes() const { return {addr_, static_cast<size_t>(size_)}; }
    uint32_t semaphore() const { return semaphore_; }
    // The loader made the TA's semaphore; the task object deletes it.
    static constexpr bool owns_semaphore = false;

private:
    plat::Cap ds_;
    uint8_t *addr_;
    uint64_t size_;
    uint32_t semaphore_;
};

// Sizes of a TA buffer the loader accepts: room for the slots, and not so
// large that attaching it could exhaust the loader.
inline constexpr uint64_t min_buffer_size = 40;
inline constexpr uint64_t max_buffer_size = uint64_t{1} << 20;

// The buffer request on the TA's gate (`end` ends a TA that does not answer
// in time). The TA must hand back the semaphore the loader made for it. 0, or
// the failure value.
int request(plat::Cap gate, uint32_t semaphore, const std::function<void()> &end,
            std::unique_ptr<Vra_control> &control);

// A TEE parameter of the loader: a value or a memory reference.
using Tee_param = Buffer_param;

}  // namespace VraMgmt
