/*
 * Allocates, maps and frees dataspaces, releasing on failure what a call has already taken. Both
 * attach functions share one mapping routine; one hands back a bare address that the caller
 * detaches, the other ties the mapping to a Region_holder. fill_new_dataspace chains allocation,
 * mapping, a reader callback and unmapping.
 */
#include "util/dataspace_helpers.h"

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/region.h"
#include "vklog/log.h"

namespace {

int map_whole(plat::Cap ds, void **addr)
{
    // The upper limit lets attach_dataspace report the size in 32 bits without loss.
    const uint64_t size = plat::ds_size(ds);
    if (size == 0 || size > UINT32_MAX)
        return -22;
    const unsigned access = plat::ds_writable(ds) ? plat::rm_flags::rw : plat::rm_flags::ro;
    *addr = nullptr;
    return plat::rm_attach(addr, size, access | plat::rm_flags::search_addr, ds);
}

}  // namespace

void Region_holder::reset(void *start)
{
    if (start_ != nullptr)
        plat::rm_detach(start_);
    start_ = start;
}

plat::Cap allocate_memory(long size)
{
    // Checked while signed, since a negative size would become a huge one in the cast below.
    if (size < 1) {
        vk_pf_log_err("incorrect parameter, size=%ld\n\n", size);
        return plat::invalid_cap;
    }
    const plat::Cap ds = plat::cap_alloc();
    if (!ds.is_valid()) {
        vk_pf_log_err("dataspace cap allocation failed\n\n");
        return plat::invalid_cap;
    }
    if (plat::mem_alloc(static_cast<uint64_t>(size), ds) != 0) {
        vk_pf_log_err("memory allocation failed\n\n");
        plat::cap_free(ds);
        return plat::invalid_cap;
    }
    return ds;
}

void *attach_memory(plat::Cap ds)
{
    if (!ds.is_valid()) {
        vk_pf_log_err("invalid dataspace cap\n\n");
        return nullptr;
    }
    void *addr = nullptr;
    if (map_whole(ds, &addr) != 0) {
        vk_pf_log_err("map dataspace to address space failed\n\n");
        return nullptr;
    }
    return addr;
}

void detach_memory(void *addr)
{
    plat::rm_detach(addr);
}

int free_memory(plat::Cap ds)
{
    const int err = plat::mem_free(ds);
    // The capability slot is kept when the memory cannot be freed, so the caller still holds ds.
    if (err != 0) {
        vk_pf_log_err("free memory failed\n\n");
        return err;
    }
    plat::cap_free(ds);
    return 0;
}

int attach_dataspace(plat::Cap *ds, void **va, uint32_t *size, Region_holder *region)
{
    if (ds == nullptr || !ds->is_valid() || va == nullptr || size == nullptr || region == nullptr) {
        vk_pf_log_err("cap is not valid\n\n");
        return -1;
    }
    // The old mapping goes first, so an address from an earlier call is dead even if this attach
    // fails.
    region->reset();
    void *addr = nullptr;
    const int err = map_whole(*ds, &addr);
    if (err != 0) {
        vk_pf_log_err("Failed(%d) to attach ds\n\n", err);
        return err;
    }
    // The region now owns the mapping, and *va is good until the region is reset.
    region->reset(addr);
    *va = addr;
    *size = static_cast<uint32_t>(plat::ds_size(*ds));
    return 0;
}

int fill_new_dataspace(long size, const std::function<long(void *)> &read, plat::Cap *out, long *count)
{
    const plat::Cap ds = allocate_memory(size);
    if (!ds.is_valid())
        return -1;
    void *addr = attach_memory(ds);
    if (addr == nullptr) {
        free_memory(ds);
        return -1;
    }
    *count = read(addr);
    // Unmapped before the count is judged, so neither outcome leaves a mapping behind; the reader
    // must not keep the address.
    detach_memory(addr);
    // A short read fails as a whole: 4095 of 4096 bytes frees the dataspace and returns -2, with
    // *count still telling 4095. *out is set on success only, and the caller then owns the
    // dataspace.
    if (*count != size) {
        free_memory(ds);
        return -2;
    }
    *out = ds;
    return 0;
}
