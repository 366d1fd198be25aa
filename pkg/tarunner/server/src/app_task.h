// The task object of a launched TA: it owns the kernel objects made for the
// TA and its storage capabilities, keeps the TA's manifest and capability
// lists, and is the TA's parent: the TA's exit signal releases everything.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "cap_slot.h"
#include "platform/server.h"
#include "ta_caps.h"
#include "tarunner/ta_manifest.h"

namespace VraLoader {

class Ta_ns_ticket;
}  // namespace VraLoader
namespace VraMgmt {
class Manager_gate;
}
namespace VraLoader {

// Values of `state`.
inline constexpr uint32_t task_created = 0;
inline constexpr uint32_t task_started = 1;
inline constexpr uint32_t task_exited = 2;

class App_task final : public plat::Server_object {
public:
    // A task object in state 0, registered on registry (the TA parent
    // server's). Throws the platform's runtime error -12 when a slot cannot
    // be allocated.
    explicit App_task(plat::Registry &registry);
    ~App_task() override;

    // The parent protocol.
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

    // Makes the TA's region map, gates, log, scheduler, factory and memory
    // allocator, chooses its static
    // row and flag list and obtains its storage capabilities. Throws the
    // platform's runtime error.
    void prepare_objects();
    // Releases the TA's kernel objects and storage capabilities, once.
    void terminate();

    // Called once when the TA's exit signal has released everything (at
    // once when it already has); clear_exit_hook waits for a call in progress.
    void set_exit_hook(std::function<void()> hook);
    void clear_exit_hook();

    // References: the last drop destroys the object.
    void take();
    void drop();
    uint32_t references() const { return references_.load(); }
    // Names this task object and no other, ever.
    uint64_t serial() const { return serial_; }

    ta_manifest &manifest() { return manifest_; }
    const ta_manifest &manifest() const { return manifest_; }
    std::atomic<uint32_t> &state() { return state_; }
    sem_t &exit_semaphore() { return exit_sem_; }

    plat::Cap gate() const { return gate_; }
    plat::Cap task() const { return task_.cap(); }
    plat::Cap thread() const { return thread_.cap(); }
    plat::Cap region_map() const { return rm_.cap(); }
    plat::Cap log() const { return log_.cap(); }
    plat::Cap scheduler() const { return scheduler_.cap(); }
    plat::Cap tee_server_gate() const { return tee_server_.cap(); }
    plat::Cap ta_service_gate() const { return ta_service_.cap(); }
    plat::Cap kernel_factory() const { return kernel_factory_; }
    // The TA's own factory and memory allocator (made by prepare_objects):
    // what it may make and allocate.
    plat::Cap ta_factory() const { return ta_factory_.cap(); }
    plat::Cap ta_mem_alloc() const { return ta_mem_alloc_.cap(); }
    // The TA's semaphore (made for it by prepare_objects, deleted with the
    // task object), 0 before.
    uint32_t semaphore() const { return semaphore_; }

    // The capability lists, in the order they are pushed and mapped.
    std::vector<std::span<const Cap_entry>> cap_lists() const;
    // What a list name resolves to for this TA (the invalid capability when
    // it names nothing).
    plat::Cap resolve(const char *name) const;

private:
    void release_all();

    plat::Registry &registry_;
    const uint64_t serial_;
    plat::Cap gate_ = plat::invalid_cap;
    std::atomic<uint32_t> references_{0};
    Cap_slot task_, thread_, tee_server_, ta_service_, rm_, log_, scheduler_, sst_client_, rpmb_client_;
    Cap_slot ta_factory_, ta_mem_alloc_;
    const Static_ta_row *static_row_ = nullptr;
    Flag_list flag_list_;
    std::vector<Cap_entry> common_list_;
    plat::Cap user_factory_ = plat::invalid_cap;
    plat::Cap kernel_factory_ = plat::invalid_cap;
    bool has_sst_client_ = false;
    bool has_rpmb_client_ = false;
    std::atomic<uint32_t> state_{task_created};
    sem_t exit_sem_;
    ta_manifest manifest_;
    std::unique_ptr<Ta_ns_ticket> ns_ticket_;
    std::unique_ptr<VraMgmt::Manager_gate> manager_gate_;
    uint32_t semaphore_ = 0;
    std::mutex terminate_lock_;  // the exit signal and a stop may terminate at once
    std::mutex hook_lock_;
    std::function<void()> exit_hook_;
};

// A counted reference to a task object.
class Task_ref {
public:
    Task_ref() = default;
    explicit Task_ref(App_task *t) : t_(t)
    {
        if (t_)
            t_->take();
    }
    Task_ref(const Task_ref &o) : Task_ref(o.t_) {}
    Task_ref(Task_ref &&o) noexcept : t_(std::exchange(o.t_, nullptr)) {}
    Task_ref &operator=(Task_ref o) noexcept
    {
        std::swap(t_, o.t_);
        return *this;
    }
    ~Task_ref()
    {
        if (t_)
            t_->drop();
    }
    App_task *get() const { return t_; }
    App_task *operator->() const { return t_; }
    App_task &operator*() const { return *t_; }
    explicit operator bool() const { return t_ != nullptr; }

private:
    App_task *t_ = nullptr;
};

// 0 once the TA has exited; 16 after 1000 tries 1 ms apart without exit.
int wait_for_exit(App_task &task);

}  // namespace VraLoader
