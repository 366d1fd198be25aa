// An emulated device node of the normal world, reached by device control.
#pragma once

#include <cstdint>
#include <span>

namespace nw {

class Device_node {
public:
    virtual ~Device_node() = default;
    // Runs request on data and leaves the answer there. data is the length
    // word for requests 7, 8 and 117, the 16-byte record for request 80 and
    // the caller's data otherwise. A result >= 0, or a negated error number.
    virtual int control(uint32_t request, std::span<uint8_t> data) = 0;
};

}  // namespace nw
