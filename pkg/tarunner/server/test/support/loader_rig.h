// The loader's surroundings in a test process: the start environment a
// loader is given (the boot file set, semaphores, the fakes of the storage
// server and the security manager, and stand-ins for the other services),
// made once for the process. The test process is the loader: the TAs it
// launches are its children.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "fake_services.h"
#include "outside/pid_watch.h"
#include "outside/rom_namespace.h"
#include "outside/sem_service.h"
#include "outside/server_thread.h"
#include "tee_internal_api.h"

namespace loader_test {

class Loader_rig {
public:
    Fake_vsd &vsd() { return vsd_; }
    Fake_sst &sst() { return *sst_; }
    outside::Sem_table &sems() { return sems_; }
    // Puts the rig's capability of that name back into the environment.
    void restore(const std::string &name);

private:
    friend Loader_rig &rig();
    Loader_rig();

    outside::Server_thread rom_thread_, sem_thread_, service_thread_;
    outside::Rom_namespace rom_;
    outside::Pid_watch sem_watch_;
    outside::Sem_table sems_{sem_watch_};
    outside::Sem_service sem_{sems_};
    Fake_vsd vsd_;
    Null_service sst_dir_, sst_rpmb_;
    std::unique_ptr<Fake_sst> sst_;
    std::vector<std::unique_ptr<Null_service>> others_;
    std::vector<std::pair<std::string, plat::Cap>> names_;
};

// The rig of this process, made on first use.
Loader_rig &rig();

// UUIDs of the test TAs.
extern const TEE_UUID test_vra_uuid;
extern const TEE_UUID test_vra_client_uuid;
extern const TEE_UUID test_driver_uuid;
extern const TEE_UUID stubborn_uuid;
extern const TEE_UUID crash_at_start_uuid;

// Whether the process is gone (reaped) within timeout.
bool process_gone(int pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace loader_test
