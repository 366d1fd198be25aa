// The source's end of a bridge, spoken as a TA's client speaks it: the
// bridge asked of the source's manager gate, the buffer and semaphore its
// channel hands out, and requests through them.
#pragma once

#include <cstdint>
#include <span>

#include "platform/cap.h"
#include "tarunner/ta_request.h"
#include "tee_internal_api.h"

namespace loader_test {

class Bridge_end {
public:
    // A bridge from source to target, asked on the source's manager gate.
    Bridge_end(plat::Cap manager, const TEE_UUID &source, const TEE_UUID &target);
    ~Bridge_end();
    Bridge_end(const Bridge_end &) = delete;
    Bridge_end &operator=(const Bridge_end &) = delete;

    VraMgmt::Ta_reply open();
    // Command 1 of the sample TA: value output 1 = the sum of value input 0.
    VraMgmt::Ta_reply add(uint32_t session, uint32_t x, uint32_t y, uint32_t &sum);
    // The label of the answer to a close.
    int close(uint32_t session);

    bool made = false;  // the bridge, its buffer and semaphore were obtained
    uint32_t id = 0;
    plat::Cap gate;
    uint32_t semaphore = 0;
    std::span<uint8_t> bytes;

private:
    plat::Cap buffer_;
};

}  // namespace loader_test
