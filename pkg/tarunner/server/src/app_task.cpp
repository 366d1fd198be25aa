/*
 * Builds, holds and releases what one TA runs with. The constructor only allocates slots and
 * registers the parent gate; once the manifest is filled in, prepare_objects makes the objects and
 * decides the grants. The launch then reads cap_lists for the names and resolve for the capability
 * behind each. The exit signal arrives in dispatch, which releases the objects through terminate,
 * wakes wait_for_exit and runs the exit hook. Counted references keep the task object itself alive
 * beyond that, until the last drop.
 */
#include "app_task.h"

#include <cstdio>
#include <cstring>

#include "lib_zel_sst/sst.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/error_codes.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/msg_stream.h"
#include "platform/protocols.h"
#include "platform/runtime_error.h"
#include "rom_view.h"
#include "ta_limits.h"
#include "ta_name_space.h"
#include "tarunner/tee_uuid.h"
#include "vksem/semaphore.h"
#include "vra_manager.h"

namespace VraLoader {
namespace {

constexpr uint32_t parent_op_signal = 0;
constexpr uint32_t signal_exit = 0;
constexpr uint32_t scheduler_priority = 0xA0;
constexpr uint32_t scheduler_base_priority = 0x90;

// Whether the memory allocator answers the factory protocol.
plat::Cap user_factory_of(plat::Cap mem_alloc)
{
    // Asks by the meta protocol; only a positive label counts as yes, so an error or a label of 0
    // gives the invalid capability.
    plat::Msg_stream ios;
    ios.put_u32(plat::meta_op_supports);
    ios.put_u32(static_cast<uint32_t>(plat::factory_protocol));
    plat::Msgtag t = ios.call(mem_alloc, plat::meta_protocol);
    return !t.has_error() && t.label() > 0 ? mem_alloc : plat::invalid_cap;
}

// An object of the user factory into slot; ios holds the object protocol's
// arguments after its value.
void make_object(plat::Cap factory, const Cap_slot &slot, plat::Msg_stream &ios, const char *text)
{
    // The receive slot has to be set before the call, because the new object's capability arrives
    // with the reply.
    plat::set_rcv_cap(slot.cap());
    plat::throw_if_failed(ios.call(factory, plat::factory_protocol), text);
}

// A semaphore of the TA's own: its buffer's lock, shared by the loader and
// the TA (a name of its own for each TA started).
uint32_t make_semaphore(const TEE_UUID &uuid)
{
    // The counter keeps names apart when the same UUID is started again: the first TA's name ends
    // in .1, the next one's in .2. At most 4 + 32 + 1 + 10 characters and the NUL, 48 bytes, are
    // needed.
    static std::atomic<uint32_t> started{0};
    char name[64];
    std::snprintf(name, sizeof name, "vra.%s.%u", uuid_name(uuid).data(), ++started);
    uint32_t id = 0;
    // An id of 0 is refused because it means "no semaphore" to request_with_buffer and to the
    // destructor here.
    if (vk_cre_sem(&id, 1, 1, name) != 0 || id == 0)
        throw plat::Runtime_error(-12, "allocating semaphore");
    return id;
}

uint64_t next_serial()
{
    // Serials start at 1. Unlike the object's address, which a later task object may get again, a
    // serial is not reused.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

plat::Msg_stream object_request(int object_protocol)
{
    // The protocol number must be the first value; callers append the object's arguments after it.
    plat::Msg_stream ios;
    ios.put_u32(static_cast<uint32_t>(object_protocol));
    return ios;
}

}  // namespace

App_task::App_task(plat::Registry &registry) : registry_(registry), serial_(next_serial())
{
    task_ = Cap_slot::alloc("allocating task cap");
    thread_ = Cap_slot::alloc("allocating thread cap");
    tee_server_ = Cap_slot::alloc("allocating ipc gate cap");
    ta_service_ = Cap_slot::alloc("allocating ipc gate cap");
    rm_ = Cap_slot::alloc("allocating region-map cap");
    log_ = Cap_slot::alloc("allocating log cap");
    scheduler_ = Cap_slot::alloc("allocating scheduler cap");
    sst_client_ = Cap_slot::alloc("allocating sst cap");
    rpmb_client_ = Cap_slot::alloc("allocating rpmb cap");
    ta_factory_ = Cap_slot::alloc("allocating factory cap");
    ta_mem_alloc_ = Cap_slot::alloc("allocating mem alloc cap");
    flag_list_.reserve(7);
    user_factory_ = user_factory_of(plat::env().mem_alloc());
    kernel_factory_ = plat::env().factory();
    ::sem_init(&exit_sem_, 0, 0);
    // Registered last, so that a signal finds the slots and the exit semaphore ready.
    gate_ = registry_.register_obj(this);
}

App_task::~App_task()
{
    // No exit signal is handled once this returns: the TA loses its parent.
    registry_.unregister_obj(this);
    {
        // Waits for a terminate in progress. After an exit the slots have been released there
        // already, so release must accept an empty slot.
        std::lock_guard g(terminate_lock_);
        ta_mem_alloc_.release();
        ta_factory_.release();
        Cap_slot *reverse[] = {&rpmb_client_, &sst_client_, &ta_service_, &tee_server_, &scheduler_,
                               &log_,         &rm_,         &thread_,     &task_};
        for (Cap_slot *s : reverse)
            s->release();
        ns_ticket_.reset();
        manager_gate_.reset();
    }
    // Deleted here and not in terminate, so the id stays valid for whoever still holds a reference
    // to the task object.
    if (semaphore_)
        vk_del_sem(semaphore_);
    ::sem_destroy(&exit_sem_);
}

void App_task::take()
{
    references_.fetch_add(1, std::memory_order_relaxed);
}

void App_task::drop()
{
    // A new object counts 0 and the first Task_ref makes it 1, so it must live on the heap. The
    // acquire-release order lets the last holder see the other holders' writes before it deletes.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void App_task::prepare_objects()
{
    // Needs the complete manifest: log tag, UUID, flags, type and RPMB size are all read below.
    // When a step throws, what was made so far stays in its members and goes with the destructor.
    auto rm = object_request(plat::rm_protocol);
    make_object(user_factory_, rm_, rm, "allocating new region map");
    for (Cap_slot *g : {&tee_server_, &ta_service_})
        plat::throw_if_failed(plat::factory_create_gate(kernel_factory_, g->cap()),
                              "allocating new ipc gate");
    auto log = object_request(plat::log_protocol);
    std::string_view tag = log_tag_of(manifest_);
    log.put_string(tag.data(), static_cast<uint32_t>(tag.size()));
    log.put_string("B", 1);
    make_object(user_factory_, log_, log, "allocating new log");
    auto sched = object_request(plat::scheduler_protocol);
    sched.put_u32(scheduler_priority);
    sched.put_u32(scheduler_base_priority);
    make_object(user_factory_, scheduler_, sched, "allocating new scheduler");
    // The TA gets this factory and the allocator below instead of the loader's own, which bounds
    // the kernel objects and memory it can use up.
    plat::throw_if_failed(
        plat::factory_create_factory(kernel_factory_, ta_factory_.cap(), ta_factory_limits(manifest_)),
        "allocating new factory");
    if (int r =
            plat::mem_alloc_create_limited(plat::env().mem_alloc(), ta_mem_alloc_.cap(), ta_memory_quota()))
        throw plat::Runtime_error(r, "allocating new mem alloc");

    semaphore_ = make_semaphore(manifest_.uuid);
    static_row_ = find_static_ta_caps(manifest_.uuid);
    get_ta_flag_caps(&flag_list_, manifest_.ta_flags);
    // The common list is worked out from the TA's other grants, so the flag list and the static
    // row must be settled first. Storage capabilities are not part of this reckoning.
    std::vector<std::span<const Cap_entry>> grants{flag_list_};
    if (manifest_.ta_type == ta_type_driver)
        grants.push_back(driver_caps());
    if (static_row_)
        grants.push_back(row_caps(*static_row_));
    common_list_ = common_caps_for(grants);
    ns_ticket_ = get_ta_name_space().issue_ticket(manifest_.uuid);
    manager_gate_ = get_ta_manager().gate_for(*this);
    if (manifest_.ta_type == ta_type_driver)
        return;  // a driver TA gets no storage capabilities

    // A TA with a static row uses gates from the loader's environment, always both, whatever its
    // manifest's RPMB size; the storage server is not asked.
    if (const Static_sst_row *row = find_static_sst_caps(manifest_.uuid)) {
        sst_client_ = Cap_slot::environment(plat::env().get_cap(row->vfs_cap));
        rpmb_client_ = Cap_slot::environment(plat::env().get_cap(row->rpmb_cap));
        has_sst_client_ = has_rpmb_client_ = true;
        return;
    }
    // A refusal is not an error: the TA starts without the storage lists. On success an RPMB size
    // of 0 grants only the sst list, any other size both.
    if (alloc_sst_cap(&manifest_.uuid, manifest_.rpmb_size, sst_client_.cap(), rpmb_client_.cap()) == 0) {
        // The storage server's gates: let go of, never deleted, at the end.
        sst_client_.mark_borrowed();
        rpmb_client_.mark_borrowed();
        has_sst_client_ = true;
        has_rpmb_client_ = manifest_.rpmb_size != 0;
    }
}

void App_task::terminate()
{
    std::lock_guard g(terminate_lock_);
    for (Cap_slot *s : {&task_, &thread_, &rm_, &log_, &scheduler_, &tee_server_, &ta_service_, &sst_client_,
                        &rpmb_client_, &ta_factory_, &ta_mem_alloc_})
        s->release();
    ns_ticket_.reset();
    manager_gate_.reset();
    plat::Msg_stream ios;
    ios.call(user_factory_, plat::task_release_protocol);
}

int App_task::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    // For the exit signal the order matters: the state changes before the hook lock is taken, and
    // the semaphore is posted after terminate, so a waiter that wakes finds the objects released.
    if (ios.label() != plat::parent_protocol)
        return plat::err::wrong_protocol;
    uint32_t op = ios.get_u32();
    uint32_t signal = ios.get_u32();
    if (op != parent_op_signal)
        return plat::err::unsupported;
    if (signal != signal_exit)
        return 0;
    state_.store(task_exited);
    terminate();
    ::sem_post(&exit_sem_);
    // The hook runs under this lock, so it must not call set_exit_hook or clear_exit_hook. Taking
    // it out by exchange keeps a repeated signal from running it twice.
    std::lock_guard g(hook_lock_);
    if (auto hook = std::exchange(exit_hook_, nullptr))
        hook();
    // The sender's own task has just been released, so there is nobody to answer.
    return plat::no_reply;
}

void App_task::set_exit_hook(std::function<void()> hook)
{
    {
        std::lock_guard g(hook_lock_);
        // Checked under the lock: if the state is not yet exited, dispatch has still to take the
        // lock and will find the hook stored. Otherwise the hook runs below, on the caller's
        // thread and outside the lock.
        if (state_.load() != task_exited) {
            exit_hook_ = std::move(hook);
            return;
        }
    }
    hook();
}

void App_task::clear_exit_hook()
{
    std::lock_guard g(hook_lock_);
    exit_hook_ = nullptr;
}

std::vector<std::span<const Cap_entry>> App_task::cap_lists() const
{
    // The order fixes the TA's capability indices. A driver TA without a static row gets common,
    // driver and flag lists. The spans point into this object's members, so they hold only while
    // it lives and those lists stay unchanged.
    std::vector<std::span<const Cap_entry>> lists{common_list_};
    if (manifest_.ta_type == ta_type_driver)
        lists.push_back(driver_caps());
    if (has_sst_client_)
        lists.push_back(sst_client_caps());
    if (has_rpmb_client_)
        lists.push_back(rpmb_client_caps());
    if (static_row_)
        lists.push_back(row_caps(*static_row_));
    lists.push_back(flag_list_);
    return lists;
}

plat::Cap App_task::resolve(const char *name) const
{
    struct Own {
        const char *name;
        plat::Cap cap;
    };
    // These names come before the environment, so an environment capability of the same name is
    // hidden. The ticket and manager gates are invalid before prepare_objects and after terminate.
    const Own own[] = {
        {"tee_server", tee_server_.cap()},
        {"ta_service", ta_service_.cap()},
        {"rom", get_ta_rom_view().gate()},
        {"ta_ns", ns_ticket_ ? ns_ticket_->gate() : plat::invalid_cap},
        {"ta_manager", manager_gate_ ? manager_gate_->gate() : plat::invalid_cap},
        {"sst_client", sst_client_.cap()},
        {"sst_l1_client", rpmb_client_.cap()},
        {"tui_notice_c", tui_notice_gate()},
        {"tui_notice_s", tui_notice_gate()},
        {"tui_display_c", tui_display_gate()},
        {"tui_display_s", tui_display_gate()},
    };
    for (const Own &o : own)
        if (std::strcmp(o.name, name) == 0)
            return o.cap;
    return plat::env().get_cap(name);
}

int wait_for_exit(App_task &task)
{
    constexpr int tries = 1000;
    // Polling bounds the wait to about a second. A success consumes the single post of an exit, so
    // only one waiter can be served per exit.
    for (int i = 0; i < tries; ++i) {
        if (::sem_trywait(&task.exit_semaphore()) == 0)
            return 0;
        plat::sleep(plat::Timeout::ms(1));
    }
    return 16;
}

}  // namespace VraLoader
