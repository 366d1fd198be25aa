/*
 * Builds the gate and the normal world in one process and ties them together: the monitor's
 * handlers pass the gate's notify and queues_ready calls to the normal world's queues, whose
 * callbacks raise the queue interrupt, run the file agent or answer a time request. The queues and
 * the handlers have to exist before start_gate(), since its last step is the queues_ready call.
 * Only then is the file-service window posted and its answer awaited. A step that fails aborts the
 * process.
 */
#include "gate_device.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "nq_dispatcher.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "queue_memory.h"
#include "ree_request.h"
#include "register_irq.h"
#include "service_thread.h"
#include "smc_call.h"
#include "temp_dir.h"
#include "tz_vfs_server.h"
#include "vkvfs/window.h"

namespace gate_test {
namespace {

namespace nq = portico::nq;

constexpr uint32_t queue_memory_size = 3 * 4096;

std::filesystem::path make_sandbox()
{
    return svc_fakes::make_temp_dir("gate-sandbox-");
}

// The initial capabilities the start script would give the gate to serve.
void make_service_gates()
{
    for (unsigned i = 0; i < portico::service_count; ++i) {
        const plat::Cap gate = plat::cap_alloc();
        plat::factory_create_gate(plat::env().factory(), gate);
        plat::env_set_cap(portico::service_thread(static_cast<portico::Service>(i)).name, gate);
    }
}

// Unlike assert, this still evaluates its argument under NDEBUG, which matters because the
// start-up calls are made inside it.
void require(bool ok)
{
    if (!ok)
        std::abort();
}

}  // namespace

Gate_device &Gate_device::instance()
{
    static auto *d = new Gate_device;  // its threads serve for the rest of the process
    return *d;
}

// sandbox_ is declared before agent_, so the directory exists when the agent gets its path.
Gate_device::Gate_device()
    : sandbox_(make_sandbox()), agent_(sandbox_.string(), "/proc/product_info"),
      queue_memory_(queue_memory_size)
{
    auto &monitor = Fake_monitor::instance();
    // The same address and length are posted to the gate below, so agent and gate work on one
    // region.
    const std::span<uint8_t> window(memory_.view(window_pa, window_order), vkvfs::window_min);
    normal_world_ = nwq::Normal_world_queues::create(queue_memory_, counts,
                                                     {[this] { icu_.raise(queue_irq); },
                                                      [this, window] { agent_.execute(window); },
                                                      [this](uint32_t mode) {
                                                          // The queues' callback and a test's time_modes() can
                                                          // run on different threads.
                                                          std::lock_guard g(lock_);
                                                          time_modes_.push_back(mode);
                                                          return ree_time;
                                                      }});
    require(normal_world_ != nullptr);
    monitor.on(portico::smc_id::notify, [this](const auto &, auto &) { normal_world_->notified(); });
    monitor.on(portico::smc_id::queues_ready,
               [this](const auto &, auto &) { normal_world_->queues_ready(); });
    start_gate();

    nq::Nq_entry give_window;
    give_window.command = nq::trigger;
    give_window.sub_command = nq::sub_file_service;
    give_window.param0 = window_pa;
    give_window.param1 = vkvfs::window_min;
    const auto cookie = normal_world_->post(give_window, std::chrono::seconds(10));
    // The && keeps *cookie from being read when post gave none.
    require(cookie && normal_world_->wait_answer(*cookie, std::chrono::seconds(10)));
}

// The gate's start-up steps that these pieces cover, in its order.
void Gate_device::start_gate()
{
    make_service_gates();
    require(portico::start_services() == 0);
    // Both handlers are in place before the queue memory is attached, so the first entry posted
    // finds its handler.
    auto &d = portico::Nq_dispatcher::instance();
    d.add_async_handler({nq::trigger, 1, portico::handle_trigger_request});
    d.add_sync_handler({nq::ree_reply, 0, portico::handle_ree_reply});
    queue_interrupt_ = portico::register_irq(queue_irq, portico::notify_dispatcher, nullptr, 0);
    require(queue_interrupt_ != nullptr);
    portico::write_build_identification(queue_memory_.data());
    require(pool_.start(4) == 0);
    d.attach_pool(&pool_);
    require(portico::attach_queue_memory(d, queue_memory_.data(), queue_memory_.size()) == 0);
    require(portico::smc_call(portico::smc_id::queues_ready, 0, 0) == 0);
}

std::vector<uint32_t> Gate_device::time_modes()
{
    std::lock_guard g(lock_);
    return time_modes_;
}

}  // namespace gate_test
