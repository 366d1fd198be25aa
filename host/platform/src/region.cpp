/*
 * Checks the arguments of region calls and passes them to the task's single Region_map. Attaching
 * also resolves the capability to a dataspace and checks range and write access there, since the
 * map itself sees only a descriptor.
 */
#include "platform/region.h"

#include "cap_table.h"
#include "objects.h"
#include "region_map.h"

namespace plat {

using detail::Region_map;

int rm_attach(void **addr, uint64_t size, unsigned flags, Cap ds, uint64_t offset)
{
    auto d = detail::Cap_table::get().lookup_as<detail::Dataspace_object>(ds);
    if (!d || !addr || offset > d->size() || size > d->size() - offset)
        return -22;
    bool rw = flags & rm_flags::rw;
    if (rw && !d->writable())
        return -13;
    // File offsets count from the start of the file: offset 4096 in a dataspace that begins at
    // 8192 maps from 12288.
    return Region_map::get().attach(addr, size, rw, flags & rm_flags::search_addr, d->fd(),
                                    d->offset() + offset);
}

int rm_detach(void *addr)
{
    return Region_map::get().detach(addr);
}

int rm_reserve_area(void **addr, uint64_t size, unsigned align_order)
{
    if (!addr)
        return -22;
    return Region_map::get().reserve(addr, size, align_order);
}

int rm_free_area(void *addr)
{
    return Region_map::get().free_area(addr);
}

}  // namespace plat
