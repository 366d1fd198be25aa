// Bookkeeping of the task's attached regions and reserved areas.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace plat::detail {

class Region_map {
public:
    static Region_map &get();

    int attach(void **addr, uint64_t size, bool writable, bool search, int fd, uint64_t file_off);
    int detach(void *addr);
    int reserve(void **addr, uint64_t size, unsigned align_order);
    int free_area(void *addr);
    // Whether [va, va + size) lies inside one reserved area.
    bool covers(uintptr_t va, uint64_t size);

private:
    struct Range {
        uint64_t size;
        bool area;
    };
    // The reserved area that holds [va, va + size), if any (lock held).
    const std::pair<const uintptr_t, Range> *area_of(uintptr_t va, uint64_t size) const;

    std::mutex lock_;
    std::map<uintptr_t, Range> areas_;
    std::map<uintptr_t, Range> regions_;
};

}  // namespace plat::detail
