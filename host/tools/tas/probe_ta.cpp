// A TA that tries what a TA task may do through its own factory, memory
// allocator and boot file set, as a hostile TA would, and reports each result.
//
// Commands (value input 0 the argument, value output 1 gets the platform's
// result as a word in a):
// 0  make: one object of the kind (a factory_makes bit: gate, interrupt,
//    secure-monitor call object or factory; the TA runtime has no tasks to
//    offer), released again;
// 1  monitor call: the function id, on a new secure-monitor call object;
// 2  allocate: a dataspace of that many bytes, kept;
// 3  give back: releases the kept dataspaces (no parameters);
// 4  read a boot file: memory input 0 its name in the TA's "rom", value
//    output 1 the result of the query, memory output 2 the file's bytes.
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/name_space.h"
#include "platform/region.h"
#include "portico/smc_call_form.h"
#include "tee_internal_api.h"

namespace {

enum : uint32_t { cmd_make = 0, cmd_monitor = 1, cmd_alloc = 2, cmd_give_back = 3, cmd_read_rom = 4 };

std::vector<plat::Cap> kept;

int make(uint32_t kind_bit)
{
    using namespace plat;
    Cap obj = cap_alloc();
    Cap f = env().factory();
    Msgtag t = kind_bit == factory_makes::gate      ? factory_create_gate(f, obj)
               : kind_bit == factory_makes::irq     ? factory_create_irq(f, obj)
               : kind_bit == factory_makes::smc     ? factory_create_smc(f, obj)
               : kind_bit == factory_makes::factory ? factory_create_factory(f, obj, {})
                                                    : Msgtag(-22, 0);
    cap_release(obj);
    return ipc_result(t);
}

int monitor_call(uint32_t fn)
{
    plat::Cap obj = plat::cap_alloc();
    plat::Msgtag t = plat::factory_create_smc(plat::env().factory(), obj);
    if (!plat::ipc_failed(t))
        t = portico::smc_invoke(obj, portico::smc_flexpage_none, fn, 0, 0);
    plat::cap_release(obj);
    return plat::ipc_result(t);
}

int allocate(uint32_t bytes)
{
    plat::Cap ds = plat::cap_alloc();
    int r = plat::mem_alloc(bytes, ds);
    if (r == 0)
        kept.push_back(ds);
    else
        plat::cap_free(ds);
    return r;
}

// The query's result into result; the file's bytes into out, its size into
// out_size (SHORT_BUFFER when they do not fit).
TEE_Result read_rom(std::string_view name, uint32_t &result, void *out, size_t &out_size)
{
    plat::Cap ds = plat::cap_alloc();
    int r = plat::namespace_query(plat::env().get_cap("rom"), name, ds);
    TEE_Result ret = TEE_SUCCESS;
    size_t size = 0;
    if (r == 0 && (size = plat::ds_size(ds)) > out_size) {
        ret = TEE_ERROR_SHORT_BUFFER;
    } else if (r == 0 && size) {
        void *addr = nullptr;
        r = plat::rm_attach(&addr, size, plat::rm_flags::ro | plat::rm_flags::search_addr, ds);
        if (r == 0) {
            std::memcpy(out, addr, size);
            plat::rm_detach(addr);
        }
    }
    plat::cap_free(ds);
    result = static_cast<uint32_t>(r);
    out_size = r == 0 ? size : 0;
    return ret;
}

}  // namespace

TEE_Result TA_CreateEntryPoint(void)
{
    return TEE_SUCCESS;
}

void TA_DestroyEntryPoint(void) {}

TEE_Result TA_OpenSessionEntryPoint(uint32_t, TEE_Param[TEE_NUM_PARAMS], void **sessionContext)
{
    *sessionContext = nullptr;
    return TEE_SUCCESS;
}

void TA_CloseSessionEntryPoint(void *) {}

TEE_Result TA_InvokeCommandEntryPoint(void *, uint32_t commandID, uint32_t types,
                                      TEE_Param params[TEE_NUM_PARAMS])
{
    if (commandID == cmd_give_back) {
        for (plat::Cap ds : kept)
            plat::cap_release(ds);
        kept.clear();
        return TEE_SUCCESS;
    }
    if (commandID == cmd_read_rom) {
        if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_MEMREF_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT,
                                     TEE_PARAM_TYPE_MEMREF_OUTPUT, TEE_PARAM_TYPE_NONE))
            return TEE_ERROR_BAD_PARAMETERS;
        params[1].value.b = 0;
        return read_rom({static_cast<const char *>(params[0].memref.buffer), params[0].memref.size},
                        params[1].value.a, params[2].memref.buffer, params[2].memref.size);
    }
    if (types != TEE_PARAM_TYPES(TEE_PARAM_TYPE_VALUE_INPUT, TEE_PARAM_TYPE_VALUE_OUTPUT, TEE_PARAM_TYPE_NONE,
                                 TEE_PARAM_TYPE_NONE))
        return TEE_ERROR_BAD_PARAMETERS;
    const uint32_t arg = params[0].value.a;
    int r;
    switch (commandID) {
    case cmd_make:
        r = make(arg);
        break;
    case cmd_monitor:
        r = monitor_call(arg);
        break;
    case cmd_alloc:
        r = allocate(arg);
        break;
    default:
        return TEE_ERROR_BAD_PARAMETERS;
    }
    params[1].value.a = static_cast<uint32_t>(r);
    params[1].value.b = 0;
    return TEE_SUCCESS;
}
