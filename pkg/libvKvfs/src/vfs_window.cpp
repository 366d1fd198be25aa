/*
 * Owns the mapping of the memory shared with the normal world and rings the gate that makes it run
 * a command. The first Session that finds no window asks the gate for its address and size and
 * maps it; commands then use the stored pointer. Both the pointer and the doorbell rely on the
 * caller holding the command mutex. At unload a static object removes the mapping.
 */
#include <mutex>

#include "platform/env.h"
#include "platform/ipc.h"
#include "vfs_internal.h"
#include "vklog/log.h"
#include "vkmem/mm.h"
#include "vkvfs/window.h"

namespace vkvfs {
namespace {

enum Opcode : uint32_t { op_window = 1, op_doorbell = 2 };

// The mapped window; both under the command mutex.
uint8_t *window = nullptr;

plat::Cap vfs_cap()
{
    // The capability is looked up for each call and not kept, so a failed lookup does not decide
    // the next one.
    const plat::Cap cap = plat::env().get_cap("TZ_vfs");
    if (!cap.is_valid())
        vk_pf_log_err("invalid TZ_vfs cap\n");
    return cap;
}

// Unmaps the window when the library is unloaded. The shared semaphore stays:
// other tasks go on using it.
struct Window_unmapper {
    ~Window_unmapper()
    {
        vk_pf_log_msg(VK_LOG_DEBUG, "enter\n");
        // Unloading must not wait for a command that still holds the mutex; in that case the
        // window stays mapped.
        std::unique_lock lock(command_mutex(), std::try_to_lock);
        if (!lock.owns_lock() || window == nullptr) {
            vk_pf_log_msg(VK_LOG_DEBUG, "map_count == 0, ignore unmap vfs share memory\n");
            return;
        }
        if (vk_pf_mm_unmap_ns(window) != 0)
            vk_pf_log_err("failed to unmap vfs share memory\n");
        // Cleared even if unmapping failed, so window_base never returns an address that may be
        // gone.
        window = nullptr;
        vk_pf_log_msg(VK_LOG_DEBUG, "leave\n");
    }
} unmap_vfs_share_memory;

}  // namespace

uint8_t *window_base()
{
    return window;
}

bool map_vfs_share_memory()
{
    const plat::Cap gate = vfs_cap();
    if (!gate.is_valid())
        return false;
    uint32_t *mr = plat::utcb().mr;
    mr[0] = op_window;
    const plat::Msgtag reply = plat::call(gate, plat::Msgtag(0, 1));
    if (plat::ipc_failed(reply) || reply.words() < 3) {
        vk_pf_log_err("failed to get VFS share memory physical address\n");
        return false;
    }
    // The reply arrives in the registers that carried the request, so its words are copied out
    // before anything else uses them. The low half comes first: 0x40000000 and 1 make 0x140000000.
    const uint64_t pa = uint64_t{mr[0]} | uint64_t{mr[1]} << 32;
    const uint32_t size = mr[2];
    vk_pf_log_msg(VK_LOG_DEBUG, "vfs shm pa 0x%llx, size 0x%x\n", static_cast<unsigned long long>(pa), size);
    // Every command and payload must fit the window.
    if (size < window_min) {
        vk_pf_log_err("VFS share memory too small, size 0x%x\n", size);
        return false;
    }
    void *va = nullptr;
    if (vk_pf_mm_map_ns(pa, size, 5, &va) != 0) {
        vk_pf_log_err("failed to map VFS share memory\n");
        return false;
    }
    // Stored only after every step succeeded; after a failure it stays null and the next Session
    // tries again.
    window = static_cast<uint8_t *>(va);
    vk_pf_log_msg(VK_LOG_DEBUG, "vfs shm va 0x%lx\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(va)));
    return true;
}

int call_vfs_server()
{
    const plat::Cap gate = vfs_cap();
    if (!gate.is_valid())
        return -1;
    uint32_t *mr = plat::utcb().mr;
    mr[0] = op_doorbell;
    const plat::Msgtag reply = plat::call(gate, plat::Msgtag(0, 1));
    // Only the gate's own answer, label 0 with word 0 = 0, says the normal
    // world ran the command.
    if (plat::ipc_failed(reply) || reply.words() < 1) {
        vk_pf_log_err("failed to call vfs server\n");
        return -1;
    }
    const int ret = static_cast<int>(mr[0]);
    vk_pf_log_msg(VK_LOG_DEBUG, "leave, ret %d\n", ret);
    return ret == 0 ? 0 : -1;
}

}  // namespace vkvfs
