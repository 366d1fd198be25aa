// Tells whether a calling process is still alive, by a process descriptor
// opened while it was calling (so a reused process id is not mistaken for it).
// The descriptors of the last callers that hold nothing any more are kept, so
// a caller that takes and gives back over and over opens one only once.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <utility>

#include "outside/sem_table.h"

namespace outside {

class Pid_watch final : public Client_watch {
public:
    // How many descriptors of callers that hold nothing are kept.
    static constexpr size_t idle_max = 16;

    ~Pid_watch() override;
    void watch(Sem_client pid) override;
    bool alive(Sem_client pid) override;
    void forget(Sem_client pid) override;

private:
    // The kept descriptor of pid, or -1; one whose process ended is closed, as
    // the caller of that id now is another process.
    int take_idle(Sem_client pid);

    std::map<Sem_client, int> fds_;                // -1: could not be opened, taken as gone
    std::deque<std::pair<Sem_client, int>> idle_;  // the oldest first
};

}  // namespace outside
