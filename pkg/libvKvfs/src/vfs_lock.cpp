#include "vfs_internal.h"
#include "vklog/log.h"
#include "vksem/semaphore.h"

namespace vkvfs {
namespace {

// Id of the "TZ_vfs" semaphore, 0 until it was created. Written and read under
// the command mutex. It is created when first needed and again after a failed
// attempt, so a semaphore service that starts late is found later.
uint32_t lock_id = 0;

bool ensure_lock_id()
{
    if (lock_id != 0)
        return true;
    uint32_t id = 0;
    if (vk_cre_sem(&id, 1, 1, "TZ_vfs") < 0 || id == 0) {
        vk_pf_log_err("failed to create vfs lock\n");
        return false;
    }
    lock_id = id;
    return true;
}

}  // namespace

bool require_vfs_lock()
{
    if (!ensure_lock_id()) {
        vk_pf_log_err("invalid vfs lock\n");
        return false;
    }
    // Anything but 0 leaves the semaphore not taken.
    if (vk_wai_sem(lock_id, 1, vk_sem_forever) != 0) {
        vk_pf_log_err("failed to wait vfs lock\n");
        return false;
    }
    return true;
}

void release_vfs_lock()
{
    const int err = vk_sig_sem(lock_id, 1);
    if (err != 0)
        vk_pf_log_msg(VK_LOG_WARN, "release vfs lock, err=%d\n", err);
}

}  // namespace vkvfs
