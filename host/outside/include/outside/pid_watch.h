// Tells whether a calling process is still alive, by a process descriptor
// opened while it was calling (so a reused process id is not mistaken for it).
#pragma once

#include <map>

#include "outside/sem_table.h"

namespace outside {

class Pid_watch final : public Client_watch {
public:
    ~Pid_watch() override;
    void watch(Sem_client pid) override;
    bool alive(Sem_client pid) override;
    void forget(Sem_client pid) override;

private:
    std::map<Sem_client, int> fds_;  // -1: could not be opened, taken as gone
};

}  // namespace outside
