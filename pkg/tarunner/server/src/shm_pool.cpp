/*
 * Maps the normal world's pool, publishes it through one atomic pointer, and checks and translates
 * physical addresses against it. A range has to pass is_in_shm_pool before pool_address may turn
 * it into a pointer. That function does no check of its own and needs a registered pool.
 */
#include "shm_pool.h"

#include <atomic>

#include "vklog/log.h"
#include "vkmem/mm.h"

namespace VraMgmt {
namespace {

// Written once, by the loader gate's thread; read by the handlers.
std::atomic<const Shm_pool *> pool{nullptr};

}  // namespace

const Shm_pool *shm_pool()
{
    return pool.load(std::memory_order_acquire);
}

void register_shm_pool(uint64_t pa, uint32_t size)
{
    if (size == 0) {
        vk_pf_log_err("shm pool size == 0\n");
    } else if (shm_pool()) {
        vk_pf_log_msg(VK_LOG_INFO, "shm pool already registered\n");
    } else {
        // Through the mapping service that refuses secure memory: the pool is
        // the normal world's.
        void *va = nullptr;
        if (int r = vk_pf_mm_map_ns(pa, size, 5, &va)) {
            vk_pf_log_err("failed (%d) to map shm pool\n", r);
        } else {
            vk_pf_log_msg(VK_LOG_DEBUG, "shm_pool register success, pa 0x%llx va 0x%lx size 0x%x\n",
                          static_cast<unsigned long long>(pa), reinterpret_cast<unsigned long>(va), size);
            // Release order, paired with the acquire load in shm_pool(), makes the fields visible
            // before the pointer.
            pool.store(new Shm_pool{pa, size, static_cast<uint8_t *>(va)}, std::memory_order_release);
        }
    }
    vk_pf_log_msg(VK_LOG_INFO, "share mem between worlds create done(size:%x)\n", size);
}

bool is_in_shm_pool(uint64_t pa, uint64_t len)
{
    const Shm_pool *p = shm_pool();
    if (!p || len == 0 || pa + len < pa)
        return false;
    // Subtracting avoids overflow: in a pool of 0x1000 bytes, offset 0xF00 leaves 0x100, so a len
    // of 0x101 fails.
    return pa >= p->pa && pa - p->pa <= p->size && len <= p->size - (pa - p->pa);
}

uint8_t *pool_address(uint64_t pa)
{
    const Shm_pool *p = shm_pool();
    return p->va + (pa - p->pa);
}

}  // namespace VraMgmt
