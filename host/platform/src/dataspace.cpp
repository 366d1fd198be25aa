#include "platform/dataspace.h"

#include "cap_table.h"
#include "objects.h"

namespace plat {

using detail::Cap_table;
using detail::Dataspace_object;

int mem_alloc(uint64_t size, Cap ds_slot)
{
    if (!ds_slot.is_valid() || ds_slot.slot() >= Cap_table::slot_count)
        return -22;
    auto ds = Dataspace_object::create(size);
    if (!ds)
        return -12;
    Cap_table::get().install(ds_slot, std::move(ds), rights::all);
    return 0;
}

int ds_from_fd(Cap ds_slot, int fd, uint64_t offset, uint64_t size, bool writable)
{
    if (!ds_slot.is_valid() || ds_slot.slot() >= Cap_table::slot_count)
        return -22;
    auto ds = Dataspace_object::from_fd(fd, offset, size, writable);
    if (!ds)
        return -22;
    Cap_table::get().install(ds_slot, std::move(ds), rights::all);
    return 0;
}

int mem_free(Cap ds)
{
    if (!Cap_table::get().lookup_as<Dataspace_object>(ds))
        return -22;
    Cap_table::get().remove(ds);
    return 0;
}

uint64_t ds_size(Cap ds)
{
    auto d = Cap_table::get().lookup_as<Dataspace_object>(ds);
    return d ? d->size() : 0;
}

bool ds_writable(Cap ds)
{
    auto d = Cap_table::get().lookup_as<Dataspace_object>(ds);
    return d && d->writable();
}

int ds_copy(Cap dst, uint64_t dst_off, Cap src, uint64_t src_off, uint64_t size)
{
    auto d = Cap_table::get().lookup_as<Dataspace_object>(dst);
    auto s = Cap_table::get().lookup_as<Dataspace_object>(src);
    if (!d || !s)
        return -22;
    if (dst_off > d->size() || size > d->size() - dst_off || src_off > s->size() ||
        size > s->size() - src_off)
        return -22;
    if (!d->writable())
        return -13;
    if (!detail::copy_file_bytes(d->fd(), d->offset() + dst_off, s->fd(), s->offset() + src_off, size))
        return -12;
    return 0;
}

}  // namespace plat
