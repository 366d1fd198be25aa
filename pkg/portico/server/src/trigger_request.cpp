#include <mutex>

#include "platform/env.h"
#include "platform/ipc.h"
#include "tz_vfs_server.h"
#include "vklog/log.h"
#include "vkvfs/window.h"

namespace portico {
namespace {

constexpr uint32_t key_write_log_key = 0xfead;
constexpr uint64_t page_mask = 0xFFF;

// Every task maps the memory once for life, so only the first one handed
// over is used; it must hold a command and its largest payload.
bool store_file_service_memory(uint64_t pa, uint64_t size)
{
    if (size < vkvfs::window_min || size > UINT32_MAX || (pa & page_mask) != 0) {
        vk_pf_log_err("file-service memory refused (pa 0x%llx, size 0x%llx)\n",
                      static_cast<unsigned long long>(pa), static_cast<unsigned long long>(size));
        return false;
    }
    static std::mutex lock;  // two 0x41 on two workers
    std::lock_guard g(lock);
    Service_thread &st = service_thread(Service::vfs);
    if (st.ready.load(std::memory_order_acquire) != 0) {
        if (st.value_a.load(std::memory_order_relaxed) != pa ||
            st.value_b.load(std::memory_order_relaxed) != size)
            vk_pf_log_err("file-service memory already set, 0x%llx ignored\n",
                          static_cast<unsigned long long>(pa));
        return true;
    }
    st.value_a.store(pa, std::memory_order_relaxed);
    st.value_b.store(size, std::memory_order_relaxed);
    st.ready.store(1, std::memory_order_release);
    return true;
}

}  // namespace

void handle_trigger_request(Nq_entry *entry)
{
    if (entry->sub_command != nq::sub_file_service ||
        !store_file_service_memory(entry->param0, entry->param1))
        return;
    vk_pf_log_msg(VK_LOG_INFO, "trigger start\n");
    const plat::Cap key = plat::env().get_cap("TZ_key");
    if (key.is_valid()) {
        plat::utcb().mr[0] = key_write_log_key;
        plat::call(key, plat::Msgtag(0, 1));
    }
    vk_pf_log_msg(VK_LOG_INFO, "trigger end\n");
}

}  // namespace portico
