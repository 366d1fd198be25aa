/*
 * Gets a TA's buffer over the TA's gate, checks it and maps it into the loader. request() receives
 * the buffer's capability in a fresh slot and tests its size and the semaphore that came with it.
 * Slot and mapping then pass to a Vra_control, whose destructor gives both back.
 */
#include "vra_control.h"

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/msg_stream.h"
#include "platform/region.h"
#include "ta_call.h"
#include "tarunner/ta_channel.h"
#include "tee_internal_api.h"
#include "vklog/log.h"

namespace VraMgmt {

Vra_control::Vra_control(plat::Cap ds, uint8_t *addr, uint64_t size, uint32_t semaphore)
    : ds_(ds), addr_(addr), size_(size), semaphore_(semaphore)
{}

Vra_control::~Vra_control()
{
    plat::rm_detach(addr_);
    plat::cap_free(ds_);
}

int request(plat::Cap gate, uint32_t semaphore, const std::function<void()> &end,
            std::unique_ptr<Vra_control> &control)
{
    plat::Cap ds = plat::cap_alloc();
    if (!ds.is_valid()) {
        vk_pf_log_err("Failed to allocate cap\n\n");
        return -12;
    }
    plat::utcb().mr[0] = TA_CMD_REQUEST_BUFFER;
    // The slot is named before the call because the buffer's capability arrives with the answer.
    plat::set_rcv_cap(ds);
    bool timed_out;
    plat::Msgtag t = call_ta(gate, plat::Msgtag(0, 1), end, timed_out);
    int r = plat::ipc_result(t);
    uint32_t answered = plat::utcb().mr[0];
    if (r != 0) {
        vk_pf_log_err("Failed(%d) to request ds\n\n", r);
        plat::cap_free(ds);
        return r;
    }
    uint64_t size = plat::ds_size(ds);
    // Both bounds are inclusive: 40 bytes pass and 39 do not; 1 MiB passes and one byte more does
    // not.
    if (size < min_buffer_size || size > max_buffer_size || answered != semaphore) {
        vk_pf_log_err("TA buffer of %llu bytes or semaphore %u refused\n\n",
                      static_cast<unsigned long long>(size), answered);
        plat::cap_free(ds);
        return -22;
    }
    void *addr = nullptr;
    if (int e = plat::rm_attach(&addr, size, plat::rm_flags::rw | plat::rm_flags::search_addr, ds)) {
        vk_pf_log_err("Failed(%d) to attach ds\n\n", e);
        plat::cap_free(ds);
        return e;
    }
    // control is set on success alone; the failure paths above free the slot themselves.
    control = std::make_unique<Vra_control>(ds, static_cast<uint8_t *>(addr), size, answered);
    return 0;
}

}  // namespace VraMgmt
