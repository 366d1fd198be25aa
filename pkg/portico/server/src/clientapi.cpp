#include "clientapi.h"

#include "nw_memory.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/ipc.h"
#include "platform/msg_stream.h"
#include "platform/utcb.h"
#include "program_object.h"
#include "smc_call.h"
#include "tarunner/loader_gate_protocol.h"
#include "vklog/log.h"

namespace portico {
namespace {

namespace loader_ops = tarunner::gate_protocol;
// GP TEE server operations.
constexpr uint32_t gptee_request = 1;
constexpr uint32_t gptee_register_pool = 2;
// The feature flags that together select the GP TEE server.
constexpr uint32_t gptee_flags = 0x20 | 0x400;

// {opcode, u64 address, u32 size} on gate; the reply's tag.
plat::Msgtag send_range(plat::Cap gate, uint32_t opcode, uint64_t pa, uint32_t size)
{
    plat::Msg_stream ios;
    ios.put_u32(opcode);
    ios.put_u64(pa);
    ios.put_u32(size);
    return ios.call(gate, 0);
}

plat::Cap gptee_server()
{
    const plat::Cap server = plat::env().get_cap("prog06");
    if (!server.is_valid())
        vk_pf_log_err("Get 'gptee tta' cap failed\n");
    return server;
}

// One request block to a handler gate that the loader chooses. The handler
// gate is used for this request only.
void forward_request(plat::Cap loader, uint64_t pa, uint32_t size)
{
    const plat::Cap slot = plat::cap_alloc();
    if (!slot.is_valid()) {
        vk_pf_log_err("fail to allocate vra_service_cap\n");
        return;
    }
    plat::Msg_stream ios;
    ios.put_u32(loader_ops::get_handler);
    plat::set_rcv_cap(slot);
    const plat::Msgtag tag = ios.call(loader, 0);
    if (plat::ipc_failed(tag)) {
        vk_pf_log_err("fail to query capability from vra_loader (%ld)\n",
                      static_cast<long>(plat::ipc_result(tag)));
    } else if (!ios.item_cap(0).is_valid()) {
        // Every handler stayed busy: the loader answered the invalid capability.
        vk_pf_log_err("no handler gate\n");
    } else if (const plat::Msgtag r = send_range(slot, loader_ops::handle_request, pa, size); r.has_error()) {
        vk_pf_log_err("fail to send the request to the handler gate (%ld)\n",
                      static_cast<long>(plat::ipc_result(r)));
    }
    // The handler gate is the loader's: let go of it without deleting it.
    plat::cap_free(slot);
}

// The GP TEE server learns of the pool only once the loader has taken it.
void register_pool(plat::Cap loader, bool gptee, uint64_t pa, uint32_t size)
{
    if (const plat::Msgtag tag = send_range(loader, loader_ops::register_shm_pool, pa, size); plat::ipc_failed(tag)) {
        vk_pf_log_err("fail to register share memory pool to vra_loader (%ld)\n",
                      static_cast<long>(plat::ipc_result(tag)));
        return;
    }
    if (!gptee)
        return;
    const plat::Cap server = gptee_server();
    if (!server.is_valid())
        return;
    if (const plat::Msgtag tag = send_range(server, gptee_register_pool, pa, size); plat::ipc_failed(tag))
        vk_pf_log_err("fail to register share memory pool to gptee_server (%ld)\n",
                      static_cast<long>(plat::ipc_result(tag)));
}

// The loader keeps the first pool for life and maps it through the mapping
// service that also maps secure memory, so only non-secure memory of a size
// the 32-bit field holds is handed on.
bool pool_ok(uint64_t pa, uint64_t size)
{
    if (size <= UINT32_MAX && is_non_secure_memory(pa, static_cast<uint32_t>(size)))
        return true;
    vk_pf_log_err("shared memory pool refused (pa 0x%llx, size 0x%llx)\n",
                  static_cast<unsigned long long>(pa), static_cast<unsigned long long>(size));
    return false;
}

}  // namespace

bool Clientapi_handler::gptee_enabled()
{
    std::call_once(gptee_queried_, [this] {
        gptee_enabled_ =
            smc_call(smc_id::features, 0, 0) == 0 && (plat::utcb().mr[3] & gptee_flags) == gptee_flags;
    });
    return gptee_enabled_;
}

void Clientapi_handler::handle(const Nq_entry &entry)
{
    const plat::Cap loader = plat::env().get_cap("vra_loader");
    if (!loader.is_valid()) {
        vk_pf_log_err("Get 'vra_loader' cap failed\n");
        return;
    }
    const bool gptee = gptee_enabled();
    const auto size = static_cast<uint32_t>(entry.param1);
    switch (entry.sub_command) {
    case client_request:
        forward_request(loader, entry.param0, size);
        break;
    case client_gptee:
        // Without the GP TEE server there is nobody to send it to.
        if (gptee)
            if (const plat::Cap server = gptee_server(); server.is_valid())
                send_range(server, gptee_request, entry.param0, size);
        break;
    case client_register_pool:
        if (pool_ok(entry.param0, entry.param1))
            register_pool(loader, gptee, entry.param0, size);
        break;
    default:
        vk_pf_log_err("Unknown NQ command (%u)\n", static_cast<unsigned>(entry.sub_command));
        break;
    }
}

void handle_clientapi_request(Nq_entry *entry)
{
    program_object<Clientapi_handler>().handle(*entry);
}

bool query_gptee_enabled()
{
    return program_object<Clientapi_handler>().gptee_enabled();
}

}  // namespace portico
