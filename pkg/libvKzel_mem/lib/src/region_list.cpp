#include <mutex>

#include "region.h"

namespace vkmem {
namespace {

// Circular lists with static heads, one per family, guarded by one mutex so
// that threads may map and unmap at the same time.
mm_region heads[3] = {
    {&heads[0], &heads[0], 0, 0, 0, 0, 0, 0, 0, 0},
    {&heads[1], &heads[1], 0, 0, 0, 0, 0, 0, 0, 0},
    {&heads[2], &heads[2], 0, 0, 0, 0, 0, 0, 0, 0},
};
std::mutex lists_mutex;

mm_region &head(Family family)
{
    return heads[static_cast<int>(family)];
}

mm_region *find(Family family, uintptr_t va)
{
    mm_region &h = head(family);
    for (mm_region *r = h.next; r != &h; r = r->next) {
        if (r->va == va)
            return r;
    }
    return nullptr;
}

}  // namespace

void insert_region(Family family, mm_region *record)
{
    std::lock_guard lock(lists_mutex);
    mm_region &h = head(family);
    record->next = h.next;
    record->prev = &h;
    h.next->prev = record;
    h.next = record;
}

mm_region *take_region(Family family, uintptr_t va)
{
    std::lock_guard lock(lists_mutex);
    mm_region *r = find(family, va);
    if (r == nullptr)
        return nullptr;
    r->prev->next = r->next;
    r->next->prev = r->prev;
    // Poisoned links make a use after the unmap stand out.
    r->next = reinterpret_cast<mm_region *>(uintptr_t{0xfadebabe});
    r->prev = reinterpret_cast<mm_region *>(uintptr_t{0xdeadbeef});
    return r;
}

bool find_region(Family family, uintptr_t va, mm_region *out)
{
    std::lock_guard lock(lists_mutex);
    const mm_region *r = find(family, va);
    if (r == nullptr)
        return false;
    *out = *r;
    return true;
}

}  // namespace vkmem
