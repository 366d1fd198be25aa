/*
 * Serves the normal world's driver commands: init hands a driver its memory, call sets it to work.
 * The low 32 bits of the sub-command choose the driver: two ids reach the TUI driver TA by IPC,
 * and the others go to the vk_pf_drv functions. An init of a TUI id looks up a capability and
 * leaves it in that id's slot, where later calls find it. The slots may be used from several
 * threads, so a lock guards each one and users hold a reference of their own during IPC. Failures
 * are only logged.
 */
#include "driver.h"

#include <utility>

#include "nw_memory.h"
#include "outside/capmgr.h"
#include "outside/drvlib.h"
#include "platform/cap_alloc.h"
#include "platform/ipc.h"
#include "platform/msg_stream.h"
#include "program_object.h"
#include "vklog/log.h"

// Error lines of this file carry the module tag, the function and the line.
#define driver_err(format, ...)                                                                              \
    vk_pf_log_err("(%s)[%s][%d] " format, "vkGate", __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace portico {
namespace {

// The gate's identity towards the capability manager,
// TEE UUID 00000001-0001-0001-0101-010101010101.
constexpr Tee_uuid_bytes gate_caller_id = {1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1};
// The TUI driver TA, ba37cfb1-d8bf-11e7-b42e-060400ef5315.
constexpr Tee_uuid_bytes tui_driver_ta = {0xb1, 0xcf, 0x37, 0xba, 0xbf, 0xd8, 0xe7, 0x11,
                                          0xb4, 0x2e, 0x06, 0x04, 0x00, 0xef, 0x53, 0x15};

constexpr uint32_t test_mode_id = 0xc8;
constexpr uint32_t tui_op_init = 1;
constexpr uint32_t tui_op_call = 2;

void warn_test_mode()
{
    vk_pf_log_msg(VK_LOG_WARN, "The specified test mode is not supported.\n");
}

// The size field is 32 bits wide, and a driver is handed only memory that
// the normal world may hand over (none at all is allowed).
bool driver_memory_ok(uint64_t pa, uint64_t size)
{
    // The full 64-bit size is tested before the cast; otherwise 0x100001000 would be checked as
    // 0x1000. With size 0 the address is not looked at.
    if (size <= UINT32_MAX && (size == 0 || is_non_secure_memory(pa, static_cast<uint32_t>(size))))
        return true;
    driver_err("driver memory refused (pa 0x%llx, size 0x%llx)\n\n", static_cast<unsigned long long>(pa),
               static_cast<unsigned long long>(size));
    return false;
}

// Both ids lead to the same TA but differ in kind and slot, so an init of one leaves the other's
// capability alone.
constexpr Driver_handlers::Tui_driver tui_drivers[] = {{0xa0, 1, 0}, {0xa1, 2, 1}};

const Driver_handlers::Tui_driver *find_tui(uint32_t id)
{
    for (const auto &t : tui_drivers)
        if (t.id == id)
            return &t;
    return nullptr;
}

}  // namespace

// On success the caller owns the reference in out and must free it or pass it on; on failure out
// is left untouched.
uint32_t search_capability(Tee_uuid_bytes uuid, uint32_t kind, plat::Cap *out)
{
    // A slot of its own, handed out only once it holds the capability.
    const plat::Cap slot = plat::cap_alloc();
    if (!slot.is_valid()) {
        driver_err("l4re_util_cap_alloc failed\n\n");
        return search_no_slot;
    }
    if (rlox_capmgr_search(gate_caller_id.data(), uuid.data(), kind, slot) != 0) {
        plat::cap_free(slot);
        driver_err("rlox_capmgr_search failed\n\n");
        return search_not_found;
    }
    *out = slot;
    return 0;
}

// Takes over the caller's reference to cap. The swap under the lock gives each old capability to
// exactly one caller, which frees it after the lock is released.
void Driver_handlers::Tui_slot::replace(plat::Cap cap)
{
    plat::Cap old;
    {
        std::lock_guard g(lock_);
        old = std::exchange(cap_, cap);
    }
    plat::cap_free(old);
}

// The reference is added under the lock, so a concurrent replace cannot free the capability
// between reading and taking it. The caller must free what it gets.
plat::Cap Driver_handlers::Tui_slot::take()
{
    std::lock_guard g(lock_);
    plat::cap_take(cap_);
    return cap_;
}

void Driver_handlers::Tui_slot::clear()
{
    replace(plat::invalid_cap);
}

Driver_handlers::~Driver_handlers()
{
    for (Tui_slot &s : tui_slots_)
        s.clear();
}

Driver_handlers::Tui_slot &Driver_handlers::slot(const Tui_driver &tui)
{
    return tui_slots_[tui.slot];
}

void Driver_handlers::init_tui(const Tui_driver &tui, uint64_t pa, uint32_t size)
{
    plat::Cap cap;
    if (search_capability(tui_driver_ta, tui.kind, &cap) != 0) {
        driver_err("search_capability failed\n\n");
        return;
    }
    plat::cap_take(cap);  // for the call below, whatever replaces it meanwhile
    // The slot now owns the reference from the search, so the extra one has to be taken before
    // this: another init could swap the capability out at once.
    slot(tui).replace(cap);
    plat::Msg_stream ios;
    ios.put_u32(tui_op_init);
    ios.put_u64(pa);
    ios.put_u64(size);
    // A failed call does not empty the slot, so later calls still use this capability.
    if (plat::ipc_failed(ios.call(cap, 0)))
        driver_err("call tui(drvid=%d) failed\n\n", static_cast<int>(tui.id));
    plat::cap_free(cap);
}

// The lock is not held during the IPC, so a slow driver does not hold up an init that replaces the
// capability.
void Driver_handlers::call_tui(const Tui_driver &tui)
{
    // Before any init the slot holds nothing, and the call fails.
    const plat::Cap cap = slot(tui).take();
    plat::Msg_stream ios;
    ios.put_u32(tui_op_call);
    if (plat::ipc_failed(ios.call(cap, 0)))
        driver_err("call tui(drvid=%d) failed\n\n", static_cast<int>(tui.id));
    plat::cap_free(cap);
}

void Driver_handlers::init(const Nq_entry &entry)
{
    const auto id = static_cast<uint32_t>(entry.sub_command);
    if (id == test_mode_id) {
        warn_test_mode();
        return;
    }
    // Stands before the choice of driver, so TUI and other drivers alike get only memory that
    // passed.
    if (!driver_memory_ok(entry.param0, entry.param1))
        return;
    const auto size = static_cast<uint32_t>(entry.param1);
    if (const Tui_driver *tui = find_tui(id)) {
        init_tui(*tui, entry.param0, size);
        return;
    }
    if (vk_pf_drv_init(id, entry.param0, size) < 0)
        driver_err("vk_pf_drv_init failed\n\n");
}

// Uses nothing but the id: the entry's parameters are not read, so there is no memory to check.
void Driver_handlers::call(const Nq_entry &entry)
{
    const auto id = static_cast<uint32_t>(entry.sub_command);
    if (id == test_mode_id) {
        warn_test_mode();
        return;
    }
    if (const Tui_driver *tui = find_tui(id)) {
        call_tui(*tui);
        return;
    }
    if (vk_pf_drv_call(id) < 0)
        driver_err("vk_pf_drv_call(drvid=%d) failed\n\n", static_cast<int>(id));
}

void driver_init(Nq_entry *entry)
{
    program_object<Driver_handlers>().init(*entry);
}

// Has to reach the same object as driver_init, since a TUI call uses the capability that an init
// left there. The entry must not be null.
void driver_call(Nq_entry *entry)
{
    program_object<Driver_handlers>().call(*entry);
}

}  // namespace portico
