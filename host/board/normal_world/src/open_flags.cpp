/*
 * Translates open flags by taking known bits out of the wire word one table row at a time;
 * whatever remains is unknown and fails the call.
 */
#include "open_flags.h"

#include <fcntl.h>

#include <cerrno>

#include "vkvfs/window.h"

namespace nw {
namespace {

// A host value of 0 marks a flag that is accepted but not passed on.
struct Flag_pair {
    uint32_t wire;
    int host;
};

namespace of = vkvfs::open_flag;

// The synchronous flag contains the data-synchronous one; it comes first.
constexpr Flag_pair flag_pairs[] = {
    {of::sync, O_SYNC},         {of::dsync, O_DSYNC},       {of::creat, O_CREAT},
    {of::excl, O_EXCL},         {of::noctty, O_NOCTTY},     {of::trunc, O_TRUNC},
    {of::append, O_APPEND},     {of::nonblock, O_NONBLOCK}, {of::directory, O_DIRECTORY},
    {of::nofollow, O_NOFOLLOW}, {of::direct, O_DIRECT},     {of::largefile, 0},
    {of::cloexec, 0},
};

}  // namespace

int host_open_flags(uint32_t wire_flags)
{
    const uint32_t access = wire_flags & of::access_mask;
    if (access == of::access_mask)
        return -EINVAL;
    int host = access == 0 ? O_RDONLY : (access == 1 ? O_WRONLY : O_RDWR);
    uint32_t rest = wire_flags & ~of::access_mask;
    for (const Flag_pair &pair : flag_pairs) {
        // All bits of the row must be present. Clearing them keeps a synchronous request from
        // matching the data-synchronous row as well.
        if ((rest & pair.wire) == pair.wire) {
            host |= pair.host;
            rest &= ~pair.wire;
        }
    }
    return rest == 0 ? host : -EINVAL;
}

}  // namespace nw
