/*
 * Runs the steps in order from one index, next_, under lock_. The step callback runs with that
 * lock held, so it must not call boot or go_on itself.
 */
#include "start_script.h"

namespace board {

void Start_script::boot()
{
    std::lock_guard g(lock_);
    while (next_ < steps_.size() && steps_[next_].at_boot)
        run_next();
    if (next_ == steps_.size())
        console_.say("start script done");
}

void Start_script::go_on()
{
    std::lock_guard g(lock_);
    if (next_ == steps_.size()) {
        console_.say("go-on message after the last step");
        return;
    }
    run_next();
    if (next_ == steps_.size())
        console_.say("start script done");
}

void Start_script::run_next()
{
    // The index moves on before the step runs, so a step whose callback throws is not repeated.
    size_t i = next_++;
    run_(i, steps_[i]);
}

int Go_on_signal::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    constexpr int refused = -22;
    if (ios.label() != 0 || ios.tag().words() != 0 || ios.items() != 0)
        return refused;
    script_.go_on();
    return 0;
}

}  // namespace board
