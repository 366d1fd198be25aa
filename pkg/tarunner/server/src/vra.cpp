#include "vra.h"

#include <cstdio>

#include "platform/cap_alloc.h"
#include "platform/ipc.h"
#include "platform/runtime_error.h"
#include "ta_call.h"
#include "ta_registry.h"
#include "tarunner/ta_channel.h"
#include "tarunner/tee_uuid.h"
#include "vklog/log.h"

namespace VraMgmt {
namespace {

// The quit request and the message after it, each bounded in time (a TA
// that does not answer is ended).
void ask_to_quit(vKvra &v)
{
    bool timed_out;
    plat::utcb().mr[0] = TA_CMD_QUIT;
    call_ta(
        v.gate, plat::Msgtag(0, 1), [&v] { v.task->terminate(); }, timed_out);
    plat::utcb().mr[0] = 0;
    plat::send(v.gate, plat::Msgtag(0, 1), plat::Timeout::ms(ta_call_timeout_ms()));
}

}  // namespace

// The loader's own copies of the TA's gates: their slots stay the loader's
// after the task object releases its own (the gates are revoked then), so
// they never name another object.
vKvra::vKvra(const TEE_UUID &u, VraLoader::Task_ref t)
    : Vra_agent(plat::cap_copy(t->tee_server_gate(), plat::rights::rws)),
      service_gate(plat::cap_copy(t->ta_service_gate(), plat::rights::rws)), uuid(u), task(std::move(t))
{}

vKvra::~vKvra()
{
    task->clear_exit_hook();
    if (made)
        stop();
    plat::cap_free(gate);
    plat::cap_free(service_gate);
}

// Its bridges go; a TA still running is asked to quit and, when it does not,
// killed. (A half-made object is not stopped: its task object goes with it.)
void vKvra::stop()
{
    drop_bridges_of(this);
    if (!exited()) {
        ask_to_quit(*this);
        if (VraLoader::wait_for_exit(*task) != 0) {
            vk_pf_log_msg(VK_LOG_WARN, "VRA[%s] not responses to QUIT cmd, kill it...\n\n",
                          VraLoader::uuid_name(uuid).data());
            task->terminate();
        }
    }
}

vKvra *create(const TEE_UUID &uuid, VraLoader::Task_ref task)
{
    try {
        auto v = std::make_unique<vKvra>(uuid, std::move(task));
        if (int r = request(
                v->gate, v->task->semaphore(), [&] { v->task->terminate(); }, v->control))
            throw plat::Runtime_error(r, "requesting the TA's buffer");
        v->made = true;
        return v.release();
    } catch (const plat::Runtime_error &e) {
        vk_pf_log_err("L4 Runtime error:\n\n");
        std::fprintf(stderr, "%s\n", e.printed().c_str());
    } catch (...) {
        vk_pf_log_err("Unknown Exception\n\n");
    }
    return nullptr;
}

}  // namespace VraMgmt
