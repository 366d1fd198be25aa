/*
 * Allocates, wraps, copies and frees dataspaces named by capability slots. Lookups go by object
 * kind, so a capability to another kind of object is treated like an empty slot. Both allocating
 * calls end in allocate, which checks the slot, charges the quota, creates the object and installs
 * it, in that order. Errors are -22 for bad arguments, -13 for a destination that is not writable
 * and -12 when quota, memory or the copy fails.
 */
#include "platform/dataspace.h"

#include "cap_table.h"
#include "mem_quota.h"
#include "objects.h"
#include "platform/env.h"
#include "user_factory.h"

namespace plat {

using detail::Cap_table;
using detail::Dataspace_object;
using detail::User_factory_object;

namespace {

constexpr uint64_t page_size = 4096;

bool usable_slot(Cap slot)
{
    return slot.is_valid() && slot.slot() < Cap_table::slot_count;
}

// A dataspace of allocator (which counts it against its quota, if it has one).
int allocate(const std::shared_ptr<User_factory_object> &allocator, uint64_t size, Cap ds_slot)
{
    // Checked up front because the result of the install at the end is not looked at.
    if (!usable_slot(ds_slot))
        return -22;
    detail::Quota_charge charge;
    std::shared_ptr<detail::Mem_quota> quota = allocator ? allocator->quota() : nullptr;
    if (quota) {
        // Rounds up without adding to size, which could overflow: 4097 bytes make 2 pages, 0 bytes
        // none.
        uint64_t pages = size / page_size + (size % page_size != 0);
        // The first test guards the multiplication: a size of UINT64_MAX gives 2^52 pages, one
        // more than fits.
        if (pages > UINT64_MAX / page_size || !quota->charge(pages * page_size))
            return -12;
        // The charge moves into the dataspace, so it belongs to the object from then on.
        charge = detail::Quota_charge(quota, pages * page_size);
    }
    auto ds = Dataspace_object::create(size, std::move(charge));
    if (!ds)
        return -12;
    Cap_table::get().install(ds_slot, std::move(ds), rights::all);
    return 0;
}

}  // namespace

int mem_alloc(uint64_t size, Cap ds_slot)
{
    // A task without an allocator of its own kind allocates as the host lets it.
    return allocate(Cap_table::get().lookup_as<User_factory_object>(env().mem_alloc()), size, ds_slot);
}

int mem_alloc_from(Cap allocator, uint64_t size, Cap ds_slot)
{
    auto a = Cap_table::get().lookup_as<User_factory_object>(allocator);
    // Unlike mem_alloc, there is no fallback to an allocation without a quota.
    return a ? allocate(a, size, ds_slot) : -22;
}

int mem_alloc_create_limited(Cap allocator, Cap slot, uint64_t quota)
{
    auto a = Cap_table::get().lookup_as<User_factory_object>(allocator);
    if (!a || !usable_slot(slot))
        return -22;
    // The allocator's own quota becomes the parent; it is null when that allocator has no limit.
    auto q = std::make_shared<detail::Mem_quota>(quota, a->quota());
    Cap_table::get().install(slot, std::make_shared<User_factory_object>(std::move(q)), rights::all);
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
    // Empties the slot but keeps it allocated; other holders keep the object alive.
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
    // Offsets are compared first so that the subtractions cannot wrap. Copying 100 bytes to offset
    // 4000 of 4096 fails, as only 96 are left.
    if (dst_off > d->size() || size > d->size() - dst_off || src_off > s->size() ||
        size > s->size() - src_off)
        return -22;
    if (!d->writable())
        return -13;
    // A dataspace may begin inside its file, so its own offset is added on both sides.
    if (!detail::copy_file_bytes(d->fd(), d->offset() + dst_off, s->fd(), s->offset() + src_off, size))
        return -12;
    return 0;
}

}  // namespace plat
