// A loaded TA on the loader's side: its gate, its buffer, its task object
// and the count of those that hold it. The last release stops the TA.
#pragma once

#include <mutex>

#include "app_task.h"
#include "vra_control.h"

namespace VraMgmt {

class Vra_agent {
public:
    explicit Vra_agent(plat::Cap gate) : gate(gate) {}
    virtual ~Vra_agent() = default;

    const plat::Cap gate;  // the TA's "tee_server" (the task object's); never handed out
    std::unique_ptr<Vra_control> control;
    int count = 0;
    std::mutex count_mutex;
};

class vKvra final : public Vra_agent {
public:
    vKvra(const TEE_UUID &uuid, VraLoader::Task_ref task);
    // The stop: the bridges it is the source of go, a TA still running is
    // asked to quit and, when it does not, killed.
    ~vKvra() override;

    const plat::Cap service_gate;  // the TA's "ta_service"
    const TEE_UUID uuid;
    const VraLoader::Task_ref task;
    bool linked = false;       // in the TA dictionary (dictionary lock)
    bool kept_loaded = false;  // holds the reference of ta_flags bit 0
    bool made = false;         // create finished: the destructor stops the TA
    // The loader's requests through the buffer, one at a time (those it
    // relays from bridges too: no other task reaches the buffer). Once a
    // bridge relays to the TA, the TA's semaphore is taken as well, as the
    // TA channel asks of its clients (set under buffer_lock, never cleared).
    std::mutex buffer_lock;
    bool shared = false;

    const VraLoader::ta_manifest &manifest() const { return task->manifest(); }
    bool exited() const { return task->state().load() == VraLoader::task_exited; }

private:
    void stop();
};

// The loaded TA of a task that launch started: its buffer and semaphore are
// obtained; null (the task then goes) when they cannot be.
vKvra *create(const TEE_UUID &uuid, VraLoader::Task_ref task);

}  // namespace VraMgmt
