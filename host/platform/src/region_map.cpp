/*
 * Maps files into the task's address space and records reserved areas and attached regions in two
 * maps under one lock. reserve claims addresses with an inaccessible mapping, attach can place
 * files inside it, and detach puts the inaccessible mapping back so that the range stays claimed.
 * area_of tells whether a range lies in an area, and its callers hold the lock.
 */
#include "region_map.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace plat::detail {
namespace {

constexpr uint64_t page = 4096;

uint64_t page_round(uint64_t n)
{
    return (n + page - 1) & ~(page - 1);
}

// A length the address space cannot hold (a 32-bit build's) is refused
// rather than narrowed to size_t.
bool fits_address_space(uint64_t len)
{
    return len <= SIZE_MAX;
}

}  // namespace

Region_map &Region_map::get()
{
    static auto *rm = new Region_map;  // outlives every thread
    return *rm;
}

const std::pair<const uintptr_t, Region_map::Range> *Region_map::area_of(uintptr_t va, uint64_t size) const
{
    // upper_bound finds the first area that starts after va, so only the one before it can contain
    // va.
    auto it = areas_.upper_bound(va);
    if (it == areas_.begin())
        return nullptr;
    --it;
    if (va - it->first > it->second.size || size > it->second.size - (va - it->first))
        return nullptr;
    return &*it;
}

int Region_map::attach(void **addr, uint64_t size, bool writable, bool search, int fd, uint64_t file_off)
{
    if (size == 0 || file_off % page)
        return -22;
    uint64_t len = page_round(size);
    if (!fits_address_space(len))
        return -12;
    int prot = PROT_READ | (writable ? PROT_WRITE : 0);
    // Held across the mmap, so that an area found by area_of cannot be freed before the mapping is
    // placed in it.
    std::lock_guard g(lock_);
    int mflags = MAP_SHARED;
    void *want = nullptr;
    if (!search) {
        uintptr_t va = reinterpret_cast<uintptr_t>(*addr);
        if (va % page)
            return -22;
        want = *addr;
        // Inside an area MAP_FIXED has to replace the placeholder pages; elsewhere
        // MAP_FIXED_NOREPLACE fails rather than overwrite an existing mapping.
        mflags |= area_of(va, len) ? MAP_FIXED : MAP_FIXED_NOREPLACE;
    }
    void *p = ::mmap(want, len, prot, mflags, fd, static_cast<off_t>(file_off));
    if (p == MAP_FAILED)
        return errno == EACCES ? -13 : (errno == ENOMEM ? -12 : -22);
    *addr = p;
    regions_[reinterpret_cast<uintptr_t>(p)] = {len, false};
    return 0;
}

int Region_map::detach(void *addr)
{
    std::lock_guard g(lock_);
    auto it = regions_.find(reinterpret_cast<uintptr_t>(addr));
    if (it == regions_.end())
        return -2;
    uint64_t len = it->second.size;
    // Mapping over the region in one step keeps its addresses reserved; munmap would leave a hole
    // that another mmap could take.
    if (area_of(it->first, len))
        ::mmap(addr, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    else
        ::munmap(addr, len);
    regions_.erase(it);
    return 0;
}

int Region_map::reserve(void **addr, uint64_t size, unsigned align_order)
{
    if (size == 0 || align_order >= 40)
        return -22;
    uint64_t align = uint64_t{1} << (align_order < 12 ? 12 : align_order);
    uint64_t len = page_round(size);
    if (len + align < len)
        return -22;
    if (!fits_address_space(len + align))
        return -12;
    // Over-reserve, then trim to the alignment.
    void *p = ::mmap(nullptr, len + align, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        return -12;
    uintptr_t base = reinterpret_cast<uintptr_t>(p);
    // With align 0x10000 and base 0x12345000, start is 0x12350000: 0xb000 bytes are trimmed in
    // front and 0x5000 behind.
    uintptr_t start = (base + align - 1) & ~(align - 1);
    if (start > base)
        ::munmap(p, start - base);
    uintptr_t end = base + len + align;
    if (end > start + len)
        ::munmap(reinterpret_cast<void *>(start + len), end - (start + len));
    std::lock_guard g(lock_);
    areas_[start] = {len, true};
    *addr = reinterpret_cast<void *>(start);
    return 0;
}

bool Region_map::covers(uintptr_t va, uint64_t size)
{
    std::lock_guard g(lock_);
    return area_of(va, size) != nullptr;
}

int Region_map::free_area(void *addr)
{
    std::lock_guard g(lock_);
    auto it = areas_.find(reinterpret_cast<uintptr_t>(addr));
    if (it == areas_.end())
        return -2;
    uintptr_t start = it->first;
    uint64_t len = it->second.size;
    // Drops only the records; the munmap below removes the area and the regions' mappings
    // together.
    for (auto r = regions_.lower_bound(start); r != regions_.end() && r->first < start + len;)
        r = regions_.erase(r);
    ::munmap(addr, len);
    areas_.erase(it);
    return 0;
}

}  // namespace plat::detail
