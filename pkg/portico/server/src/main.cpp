// portico: the gate. It hands the boot page to the key service, starts its
// four services, registers the queue handlers, binds the queue interrupt,
// and paces the start script through the core-service phase, the set-up of
// the queues and the core-TEE phase. A failed step ends the gate.
#include <cstdint>
#include <optional>

#include "core_service.h"
#include "nq_dispatcher.h"
#include "outside/libkey.h"
#include "platform/ipc.h"
#include "platform/utcb.h"
#include "queue_handlers.h"
#include "queue_memory.h"
#include "register_irq.h"
#include "service_thread.h"
#include "smc_call.h"
#include "startup_status.h"
#include "tick_threads.h"
#include "vklog/log.h"
#include "vkmem/mm.h"

namespace {

using namespace portico;

constexpr uint32_t boot_page_size = 4096;
constexpr uint64_t page_mask = 0xFFF;
constexpr uint32_t map_flags = 5;
constexpr unsigned worker_count = 4;

uint64_t result_u64(unsigned low_register)
{
    const uint32_t *mr = plat::utcb().mr;
    return uint64_t{mr[low_register]} | uint64_t{mr[low_register + 1]} << 32;
}

// The monitor's results are read only after a call that succeeded.
bool hand_over_boot_page()
{
    if (smc_call(smc_id::boot_page, 0, 0) != 0) {
        vk_pf_log_err("failed to get the boot page's address\n");
        return false;
    }
    const uint64_t page = result_u64(5) & ~page_mask;
    if (const int r = vk_seckey_init(page, boot_page_size); r < 0) {
        vk_pf_log_err("failed to initialize secure key server(err=%d)\n", r);
        return false;
    }
    return true;
}

bool bind_queue_interrupt()
{
    int number = -1;
    if (smc_call(smc_id::queue_irq, 0, 0) == 0 && plat::utcb().mr[0] == 0)
        number = static_cast<int32_t>(plat::utcb().mr[1]);
    if (number < 0) {
        vk_pf_log_err("failed to acquire irqnum(num=%d)\n\n", number);
        return false;
    }
    static plat::Irq_handle *queue_interrupt = nullptr;  // bound for the life of the program
    queue_interrupt = register_irq(number, notify_dispatcher, nullptr, 0);
    if (queue_interrupt == nullptr) {
        vk_pf_log_err("failed to request irq(num=%d)\n\n", number);
        return false;
    }
    return true;
}

// Maps the queue memory, writes the build identification and attaches the
// workers and the three parts to the dispatcher.
bool set_up_queues()
{
    if (smc_call(smc_id::queue_memory, 0, 0) != 0) {
        vk_pf_log_err("failed to get the queue memory\n");
        return false;
    }
    const uint64_t pa = result_u64(5);
    const uint64_t size = result_u64(7);
    if (!nq::part_size(size)) {
        vk_pf_log_err("queue memory of 0x%llx bytes cannot hold three queues\n",
                      static_cast<unsigned long long>(size));
        return false;
    }
    void *va = nullptr;
    if (const int r = vk_pf_mm_map(pa, static_cast<uint32_t>(size), map_flags, &va); r != 0) {
        vk_pf_log_err("failed to map queue memory(err=%d)\n", r);
        return false;
    }
    auto *memory = static_cast<uint8_t *>(va);
    write_build_identification(memory);
    static Worker_pool pool;  // runs for the life of the program
    if (const int r = pool.start(worker_count); r != 0) {
        vk_pf_log_err("failed to start the workers(err=%d)\n", r);
        return false;
    }
    Nq_dispatcher &d = Nq_dispatcher::instance();
    d.attach_pool(&pool);
    return attach_queue_memory(d, memory, size) == 0;
}

int failure_path()
{
    plat::sleep(plat::Timeout::ms(100));
    smc_call(smc_id::boot_failed, 0, 0);
    return 0;
}

}  // namespace

int main()
{
    if (!hand_over_boot_page())
        return failure_path();
    if (const int r = start_services(); r < 0) {
        vk_pf_log_err("failed to start service(err=%d)\n", r);
        return failure_path();
    }
    register_queue_handlers();
    if (!bind_queue_interrupt())
        return failure_path();
    if (const int r = start_core_service(core_service_phase); r < 0) {
        vk_pf_log_err("failed to start core service(1)(err=%d)\n", r);
        return failure_path();
    }
    if (!set_up_queues())
        return failure_path();
    start_tick_threads();
    smc_call(smc_id::queues_ready, 0, 0);
    if (const int r = start_core_service(core_tee_phase); r < 0) {
        vk_pf_log_err("failed to start core service(0)(err=%d)\n", r);
        return failure_path();
    }
    close_startup_status();
    for (;;)
        plat::sleep(plat::Timeout::never());
}
