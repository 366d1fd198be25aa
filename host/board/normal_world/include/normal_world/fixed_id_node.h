// A device node that answers request 80 with a fixed 16-byte identifier.
#pragma once

#include <array>

#include "normal_world/device_node.h"

namespace nw {

class Fixed_id_node final : public Device_node {
public:
    explicit Fixed_id_node(const std::array<uint8_t, 16> &id) : id_(id) {}
    int control(uint32_t request, std::span<uint8_t> data) override;

private:
    std::array<uint8_t, 16> id_;
};

}  // namespace nw
