// Objects a capability slot can hold.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/msgtag.h"
#include "platform/utcb.h"

namespace plat::detail {

enum class Kind : uint32_t {
    gate = 1,
    dataspace,
    irq,
    thread,
    task,
    smc,
    factory,
    mem_alloc,
    rm,
    log,
    scheduler,
    first_thread
};

class Kobject {
public:
    virtual ~Kobject() = default;
    virtual Kind kind() const = 0;
    // A call on the object itself (objects that are not gates answer in the
    // calling task). mr holds the caller's message registers and br its
    // receive windows; err receives the code when the returned tag has the
    // error flag.
    virtual Msgtag invoke(Msgtag tag, uint32_t *mr, const Rcv_window *br, unsigned &err);
    // Deletion (unmap with delete): revokes the object for every holder.
    virtual void destroy() {}
};

// An object of this task with nothing but its kind (factory, region map...).
class Local_object final : public Kobject {
public:
    explicit Local_object(Kind k) : kind_(k) {}
    Kind kind() const override { return kind_; }

private:
    Kind kind_;
};

// The answer to a request the object cannot handle.
Msgtag ipc_fail(unsigned code, unsigned &err);

}  // namespace plat::detail
