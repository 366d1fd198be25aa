// A "TZ_sem" service for tests: counting semaphores by name, a = initial
// count, b = maximum. Wait answers 0 when taken, 1 while busy, 3 for an
// unknown id.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "server_thread.h"

namespace svc_fakes {

class Sem_service : public plat::Server_object {
public:
    Sem_service();
    ~Sem_service() override;
    int dispatch(uintptr_t, plat::Msg_stream &ios) override;

private:
    struct Sem {
        uint32_t count;
        uint32_t max;
    };
    std::mutex lock_;
    std::map<std::string, uint32_t> ids_;
    std::map<uint32_t, Sem> sems_;
    uint32_t next_id_ = 1;
    Server_thread server_;
};

}  // namespace svc_fakes
