// Normal-world physical memory mapped into the task by physical address.
#pragma once

#include <cstdint>

extern "C" {

// Maps [pa, pa + size) and stores the virtual address of pa in *va. Caller
// flag bits: 0 and 2 (every caller passes 5), 7 (not for _ns), 6 (_ex only).
// 0; -1 bad range or no memory; -2 no virtual area; -3 the service refused or
// could not be reached; -22 size 0.
int vk_pf_mm_map(uint64_t pa, uint32_t size, uint32_t flags, void **va);
int vk_pf_mm_map_ex(uint64_t pa, uint32_t size, uint32_t flags, void **va);
int vk_pf_mm_map_ns(uint64_t pa, uint32_t size, uint32_t flags, void **va);

// Unmaps a mapping of the same family by the address its map call returned.
// 0, or -1 when there is none.
int vk_pf_mm_unmap(void *va);
int vk_pf_mm_unmap_ex(void *va);
int vk_pf_mm_unmap_ns(void *va);

// Data-cache maintenance over a vk_pf_mm_map mapping. 0, or -1 when there is none.
int vk_pf_mm_cache_invalidate(void *va);
int vk_pf_mm_cache_flush(void *va);

// Copies n bytes and ends the task if the source changed meanwhile.
void mm_copy_checked(void *dst, const void *src, uint32_t n);
}
