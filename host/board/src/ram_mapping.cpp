/*
 * Maps part of the RAM's memory file into this process, so writes show in every other mapping of
 * that range; the object owns the mapping and unmaps it when destroyed.
 */
#include "ram_mapping.h"

#include <sys/mman.h>

namespace board {
namespace {
constexpr uint64_t page = 4096;
}

std::unique_ptr<Ram_mapping> Ram_mapping::map(const Nw_ram &ram, uint64_t pa, uint64_t size)
{
    // A range wider than the address space (32-bit builds) cannot be mapped.
    if (pa % page || size == 0 || size > SIZE_MAX)
        return nullptr;
    auto w = ram.window(pa, size, true);
    if (!w)
        return nullptr;
    const auto length = static_cast<size_t>(size);
    // The offset is pa less the RAM's base, so mmap accepts it only if that base is page-aligned
    // too.
    void *p =
        ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, w->fd, static_cast<off_t>(w->offset));
    if (p == MAP_FAILED)
        return nullptr;
    return std::unique_ptr<Ram_mapping>(new Ram_mapping({static_cast<uint8_t *>(p), length}));
}

Ram_mapping::~Ram_mapping()
{
    ::munmap(bytes_.data(), bytes_.size());
}

}  // namespace board
