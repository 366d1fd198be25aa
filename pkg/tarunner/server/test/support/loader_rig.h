// The loader's surroundings in a test process: the start environment a
// loader is given (the boot file set with the tests' own files in it,
// semaphores, the fakes of the storage server and the security manager, and
// stand-ins for the other services), made once for the process. The test process is the loader: the TAs it
// launches are its children.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "board/nw_ram.h"
#include "fake_services.h"
#include "outside/mem_service.h"
#include "outside/pid_watch.h"
#include "outside/rom_namespace.h"
#include "outside/sem_service.h"
#include "outside/server_thread.h"
#include "platform/task.h"
#include "tee_internal_api.h"

namespace loader_test {

// The file library's header label in the rig's boot file set.
inline constexpr char rig_header_label[] = "rig-lab";

// The normal world's RAM of the rig: the pool lies in it; its top is secure.
inline constexpr uint64_t ram_base = 0x40000000, ram_size = 0x4000000;
inline constexpr uint64_t secure_base = 0x43000000, secure_size = 0x1000000;
inline constexpr uint64_t pool_base = 0x41000000, pool_size = 0x400000;

class Loader_rig {
public:
    Fake_vsd &vsd() { return vsd_; }
    Fake_sst &sst() { return *sst_; }
    outside::Sem_table &sems() { return sems_; }
    board::Nw_ram &ram() { return *ram_; }
    Status_words &status() { return status_; }
    // Puts the rig's capability of that name back into the environment.
    void restore(const std::string &name);
    // The rig's capabilities as the named capabilities of a loader program.
    std::vector<plat::Start_cap> start_caps() const;

private:
    friend Loader_rig &rig();
    Loader_rig();

    outside::Server_thread rom_thread_, sem_thread_, service_thread_, mem_thread_;
    outside::Rom_namespace rom_;
    std::unique_ptr<board::Nw_ram> ram_;
    std::unique_ptr<outside::Mem_service> mem_, mem_ns_;
    Status_words status_;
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

// The rig with the shared pool registered in the loader of this process.
Loader_rig &rig_with_pool();

// UUIDs of the test TAs.
extern const TEE_UUID test_vra_uuid;
extern const TEE_UUID test_vra_client_uuid;
extern const TEE_UUID test_driver_uuid;
extern const TEE_UUID stubborn_uuid;
extern const TEE_UUID crash_at_start_uuid;

// Whether the process is gone (reaped) within timeout.
bool process_gone(int pid, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace loader_test
