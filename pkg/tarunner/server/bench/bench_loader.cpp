// bench_loader, in one run:
//   ta_launch_ms      launch to the TA's answer to its buffer request
//   spawn_floor_ms    spawning a trivial program up to its answer to one call
//   invoke_us         an invoke with two values and a 4 KiB memory reference
//                     through a handler gate to a loaded TA and back
//   open_close_us     an open and a close of a session on a loaded TA
//   ipc_call_xproc_us one call to another process
//   bridged_invoke_us an invoke with two values from a TA to another over a
//                     bridge, as the TA's client makes it (the loader relays it)
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "client_request.h"
#include "loader.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/kernel_page.h"
#include "platform/msg_stream.h"
#include "platform/task.h"
#include "support/bridge_end.h"
#include "support/sessions.h"
#include "ta_registry.h"
#include "tarunner/ta_channel.h"
#include "tee_session.h"
#include "vkbench/rounds.h"
#include "vra.h"
#include "vra_service.h"

namespace {

using namespace VraLoader;
using namespace loader_test;
using namespace msg_type;
using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - t).count();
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
    Task_ref task = launch(test_vra_uuid);
    if (!task || !request_buffer(task->tee_server_gate()))
        return -1;
    double us = us_since(start);
    plat::Msg_stream ios;
    ios.put_u32(VraMgmt::TA_CMD_QUIT);
    ios.call(task->tee_server_gate(), 0);
    wait_for_exit(*task);
    return us / 1000;
}

// The trivial program with "svc"; its task, or invalid.
plat::Cap spawn_answerer(plat::Cap svc, bool serve)
{
    plat::Cap task = plat::cap_alloc();
    plat::Start_env env;
    env.caps.push_back({"svc", svc, plat::rights::all | plat::rights::server});
    if (serve)
        env.args = {"serve"};
    if (plat::task_spawn(task, ONE_CALL_PATH, env) != 0) {
        plat::cap_free(task);
        return plat::invalid_cap;
    }
    return task;
}

plat::Cap new_gate()
{
    plat::Cap g = plat::cap_alloc();
    plat::factory_create_gate(plat::env().factory(), g);
    return g;
}

double one_spawn()
{
    plat::Cap svc = new_gate();
    auto start = Clock::now();
    plat::Cap task = spawn_answerer(svc, false);
    double ms = -1;
    plat::Msg_stream ios;
    if (task.is_valid() && !ios.call(svc, 0).has_error())
        ms = us_since(start) / 1000;
    plat::cap_release(task);
    plat::cap_release(svc);
    return ms;
}

// A sample of f's time in microseconds; a failure is noted in failed.
template <class F>
vkbench::Sample timed_us(bool &failed, F f)
{
    return [&failed, f] {
        auto start = Clock::now();
        failed |= !f();
        return us_since(start);
    };
}

// A sample of f, whose failure is a negative figure, noted in failed.
vkbench::Sample checked(bool &failed, double (*f)())
{
    return [&failed, f] {
        const double v = f();
        failed |= v < 0;
        return v;
    };
}

// A request block through a handler gate, as the normal world's gate sends it.
bool through_handler(VraMgmt::Vra_service_manager &handlers, uint64_t pa, uint32_t size)
{
    plat::Msg_stream ios;
    ios.put_u32(0);
    ios.put_u64(pa);
    ios.put_u32(size);
    return !ios.call(handlers.get_cap(), 0).has_error();
}

}  // namespace

int main()
{
    plat::local_kernel_page().set_log_word(3u << 2);  // no debug lines
    Client client;
    bool failed = false;
    // Each ratio's two figures in alternating rounds, so that both see the
    // same machine at the same moment.
    const auto launch_ms =
        vkbench::alternating_medians({checked(failed, one_launch), checked(failed, one_spawn)}, 25);

    VraMgmt::Vra_service_manager handlers(4, client.context());
    Block_result o = client.open(echo_uuid);
    write_pool(data_pa, std::vector<uint8_t>(4096, 0x11));
    const std::vector<Msg_param> params = {value(value_inout, 1, 2), value(value_input, 3, 4),
                                           memref(tmem_inout, data_pa, 4096)};
    bool ok = o.ret == TEE_SUCCESS;
    auto invoke = [&] {
        Block_result r =
            run_block(VraMgmt::block::cmd_invoke, 2, o.session, params,
                      [&](uint64_t pa, uint32_t size) { ok = through_handler(handlers, pa, size) && ok; });
        return ok && r.ret == TEE_SUCCESS;
    };
    auto open_close = [&] {
        Block_result r = client.open(echo_uuid);
        return r.ret == TEE_SUCCESS && client.close(r.session).ret == 0;
    };
    plat::Cap svc = new_gate();
    plat::Cap server = spawn_answerer(svc, true);
    auto xproc = [&] {
        plat::Msg_stream ios;
        return !ios.call(svc, 0).has_error();
    };
    Block_result source = client.open(test_vra_uuid);
    VraMgmt::vKvra *v = VraMgmt::find_vra(test_vra_uuid);
    ok = ok && source.ret == TEE_SUCCESS && v;
    Bridge_end bridge(v ? v->task->resolve("ta_manager") : plat::invalid_cap, test_vra_uuid, echo_uuid);
    if (v)
        VraMgmt::release_vra(v);
    const uint32_t bridged_session = bridge.made ? bridge.open().word0 : 0;
    auto bridged = [&] {
        uint32_t sum = 0;
        return bridge.add(bridged_session, 1, 2, sum).kind == VraMgmt::Ta_reply::Kind::answered && sum == 3;
    };
    const auto call_us = vkbench::alternating_medians(
        {timed_us(failed, invoke), timed_us(failed, xproc), timed_us(failed, bridged)}, 2000);
    const auto open_us = vkbench::alternating_medians({timed_us(failed, open_close)}, 200);
    bridge.close(bridged_session);
    client.close(source.session);
    client.close(o.session);
    plat::cap_release(server);
    plat::cap_release(svc);

    if (!ok || failed) {
        std::fprintf(stderr, "bench_loader: a launch, spawn or request failed\n");
        return 1;
    }
    std::printf("ta_launch_ms %.3f\n", launch_ms[0]);
    std::printf("spawn_floor_ms %.3f\n", launch_ms[1]);
    std::printf("invoke_us %.2f\n", call_us[0]);
    std::printf("open_close_us %.2f\n", open_us[0]);
    std::printf("ipc_call_xproc_us %.2f\n", call_us[1]);
    std::printf("bridged_invoke_us %.2f\n", call_us[2]);
    return 0;
}
