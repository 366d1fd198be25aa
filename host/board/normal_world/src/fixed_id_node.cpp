/*
 * Copies the stored identifier into the caller's record; another request or a short buffer gets
 * -ENOTTY.
 */
#include "normal_world/fixed_id_node.h"

#include <algorithm>
#include <cerrno>

#include "vkvfs/window.h"

namespace nw {

int Fixed_id_node::control(uint32_t request, std::span<uint8_t> data)
{
    if (request != vkvfs::ioctl_record16 || data.size() < id_.size())
        return -ENOTTY;
    std::copy(id_.begin(), id_.end(), data.begin());
    return 0;
}

}  // namespace nw
