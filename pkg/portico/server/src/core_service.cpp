/*
 * Drives program start-up in rounds of one empty go-on message and one status word.
 * start_core_service runs the rounds, and on_status turns each word into going on, finishing or
 * failing. Phase 0 is tied to command 0x42 by two shared objects: the handler's thread releases
 * the start event that the phase waits for, then blocks on the latch that on_status sets at the
 * end. The two sides must therefore run on different threads.
 */
#include "core_service.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "platform/env.h"
#include "platform/event.h"
#include "platform/ipc.h"
#include "vklog/log.h"

namespace portico {
namespace {

// 15 seconds for each status word. Running out ends phase 1 with -2, while phase 0 begins a new
// round with another go-on.
constexpr auto status_wait = plat::Timeout::us(15'000'000);
// Phase 0 resends a failed go-on after a pause that doubles up to a second.
constexpr uint64_t first_retry_ms = 100;
constexpr uint64_t last_retry_ms = 1000;

// The core-TEE phase's end: set once, never cleared, so every command 0x42
// that comes after it is answered at once.
class Done_latch {
public:
    void set()
    {
        std::lock_guard g(lock_);
        done_ = true;
        cv_.notify_all();
    }
    void wait()
    {
        std::unique_lock g(lock_);
        // The predicate lets a caller through that arrives after set(), and sends a spurious
        // wakeup back to waiting.
        cv_.wait(g, [this] { return done_; });
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    bool done_ = false;
};

plat::Event &core_tee_start_event()
{
    // Never deleted, so a thread still using it at program exit does not meet a destroyed object.
    static auto *e = new plat::Event;  // released by a worker, taken by main
    return *e;
}

Done_latch &core_tee_done_event()
{
    static auto *l = new Done_latch;
    return *l;
}

enum class Step { next, finished, failed };

// An unknown word fails phase 1 but only moves phase 0 on: 0xaa55 finishes phase 1, yet in phase 0
// it is logged as a skip.
Step on_status(int mode, uint32_t status, int num)
{
    if (mode == core_service_phase) {
        if (status == status_next) {
            vk_pf_log_msg(VK_LOG_DEBUG, "successed to start core service(num=%d)\n", num);
            return Step::next;
        }
        if (status == status_services_done) {
            vk_pf_log_msg(VK_LOG_DEBUG, "finished to start core service(num=%d)\n", num);
            return Step::finished;
        }
        vk_pf_log_msg(VK_LOG_DEBUG, "failed to start core service(num=%d)\n", num);
        return Step::failed;
    }
    if (status == status_next) {
        vk_pf_log_msg(VK_LOG_INFO, "successed to start core tee(num=%d)\n", num);
        return Step::next;
    }
    if (status == status_core_tee_done) {
        vk_pf_log_msg(VK_LOG_DEBUG, "finished to start core tee(num=%d)\n", num);
        core_tee_done_event().set();
        return Step::finished;
    }
    vk_pf_log_msg(VK_LOG_DEBUG, "skip to start core tee(num=%d)\n", num);
    return Step::next;
}

}  // namespace

int start_core_service(int mode)
{
    const plat::Cap go_on = plat::env().get_cap("ned_goon_signal");
    if (!go_on.is_valid()) {
        vk_pf_log_err("failed to query 'ned_goon_signal' cap\n");
        return -1;
    }
    if (mode == core_tee_phase)
        core_tee_start_event().take();
    uint64_t retry_ms = first_retry_ms;
    // num counts rounds, not started programs: a failed send or wait in phase 0 raises it too.
    for (int num = 1;; ++num) {
        plat::Msgtag tag = plat::send(go_on, plat::Msgtag(0, 0));
        if (plat::ipc_failed(tag)) {
            vk_pf_log_err("failed to l4_ipc_send (err=%d)\n", plat::ipc_result(tag));
            if (mode == core_service_phase)
                return -2;
            plat::sleep(plat::Timeout::ms(retry_ms));
            // The pauses run 100, 200, 400, 800 and then 1000 ms, until a send succeeds and resets
            // them.
            retry_ms = std::min(retry_ms * 2, last_retry_ms);
            continue;
        }
        retry_ms = first_retry_ms;
        uintptr_t label = 0;
        tag = plat::wait(&label, status_wait);
        if (plat::ipc_failed(tag)) {
            vk_pf_log_err("failed to l4_ipc_wait (err=%d)\n", plat::ipc_result(tag));
            if (mode == core_service_phase)
                return -2;
            continue;
        }
        switch (on_status(mode, plat::utcb().mr[0], num)) {
        case Step::finished:
            return 0;
        case Step::failed:
            return -1;
        case Step::next:
            break;
        }
    }
}

void handle_core_tee_request(Nq_entry *)
{
    // The release must come first: the latch is set only by the phase that this event opens, so
    // waiting before it would block for good.
    core_tee_start_event().release();
    core_tee_done_event().wait();
}

}  // namespace portico
