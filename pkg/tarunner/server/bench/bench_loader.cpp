// bench_loader: the time from launch to a TA's answer to its buffer request
// (ta_launch_ms), against spawning a trivial program that answers one call
// (spawn_floor_ms), in the same run.
#include <chrono>
#include <cstdio>

#include "loader.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/kernel_page.h"
#include "platform/msg_stream.h"
#include "platform/task.h"
#include "support/loader_rig.h"
#include "tarunner/ta_channel.h"
#include "vkbench/rounds.h"

namespace {

using namespace VraLoader;
using Clock = std::chrono::steady_clock;

constexpr int rounds = 25;

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool request_buffer(plat::Cap gate)
{
    plat::Cap ds = plat::cap_alloc();
    plat::Msg_stream ios;
    ios.put_u32(VraMgmt::TA_CMD_REQUEST_BUFFER);
    plat::set_rcv_cap(ds);
    plat::Msgtag t = ios.call(gate, 0);
    plat::cap_free(ds);
    return !t.has_error() && t.label() == 0;
}

// One launch up to the buffer's answer; the TA is stopped outside the time.
double one_launch()
{
    auto start = Clock::now();
    Task_ref task = launch(loader_test::test_vra_uuid);
    if (!task || !request_buffer(task->tee_server_gate()))
        return -1;
    double ms = ms_since(start);
    plat::Msg_stream ios;
    ios.put_u32(VraMgmt::TA_CMD_QUIT);
    ios.call(task->tee_server_gate(), 0);
    wait_for_exit(*task);
    return ms;
}

// One spawn of the trivial program up to its answer.
double one_spawn()
{
    plat::Cap svc = plat::cap_alloc(), task = plat::cap_alloc();
    plat::factory_create_gate(plat::env().factory(), svc);
    auto start = Clock::now();
    plat::Start_env env;
    env.caps.push_back({"svc", svc, plat::rights::all | plat::rights::server});
    double ms = -1;
    if (plat::task_spawn(task, ONE_CALL_PATH, env) == 0) {
        plat::Msg_stream ios;
        if (!ios.call(svc, 0).has_error())
            ms = ms_since(start);
    }
    plat::cap_release(task);
    plat::cap_release(svc);
    return ms;
}

}  // namespace

int main()
{
    plat::local_kernel_page().set_log_word(3u << 2);  // no debug lines
    loader_test::rig();
    bool failed = false;
    auto checked = [&failed](double (*sample)()) {
        return [&failed, sample] {
            const double v = sample();
            failed |= v < 0;
            return v;
        };
    };
    const auto ms = vkbench::alternating_medians({checked(one_launch), checked(one_spawn)}, rounds);
    if (failed) {
        std::fprintf(stderr, "bench_loader: a launch or a spawn failed\n");
        return 1;
    }
    std::printf("ta_launch_ms %.3f\n", ms[0]);
    std::printf("spawn_floor_ms %.3f\n", ms[1]);
    return 0;
}
