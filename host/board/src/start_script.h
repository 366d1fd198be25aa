// The start script: runs the start description's boot steps, then one step
// for each empty message on "ned_goon_signal".
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "board/console.h"
#include "board/start_description.h"
#include "platform/server.h"

namespace board {

class Start_script {
public:
    using Run_step = std::function<void(size_t index, const Start_step &step)>;
    Start_script(std::vector<Start_step> steps, Run_step run, Console &console)
        : steps_(std::move(steps)), run_(std::move(run)), console_(console)
    {}

    // Runs the steps marked to run at boot.
    void boot();
    // Runs the next step.
    void go_on();

private:
    void run_next();  // lock held
    const std::vector<Start_step> steps_;
    Run_step run_;
    Console &console_;
    std::mutex lock_;
    size_t next_ = 0;
};

// "ned_goon_signal": each empty message starts the next step.
class Go_on_signal final : public plat::Server_object {
public:
    explicit Go_on_signal(Start_script &script) : script_(script) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    Start_script &script_;
};

}  // namespace board
