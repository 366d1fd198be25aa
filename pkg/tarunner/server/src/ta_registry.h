// The loader's books of loaded TAs and of bridges between them, with the
// reference counts that decide when a TA is stopped. Registry locks are held
// only for a walk, an insert or an unlink, never two at once and never
// across a call to a TA.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tee_internal_api.h"

namespace VraMgmt {

class vKvra;
class Bridge_channel;

// Identifiers of one registry: non-zero, never two live at once, and one
// that is freed comes back only after the counter has gone once round.
class Id_source {
public:
    // live(id) tells whether a record holds id (the registry's lock held).
    uint32_t next(const std::function<bool(uint32_t)> &live);

private:
    uint32_t last_ = 0;
};

// One reference on the loaded TA of uuid, or null.
vKvra *find_vra(const TEE_UUID &uuid);
// The same for the loaded TA of the task object with that serial.
vKvra *find_vra_of(uint64_t task_serial);
// The first loaded driver TA (ta_type 1) with this driver id: its UUID.
bool find_driver(uint32_t driver_id, TEE_UUID &uuid);
// The loaded TA of uuid, launched when it is not loaded, with one
// reference; null when it cannot be loaded. Two loads of one TA at a time
// make one instance.
vKvra *load_vra(const TEE_UUID &uuid);
void take_vra(vKvra *v);
// The release that reaches 0 unlinks the TA in the same hold of the
// dictionary lock, so that no lookup finds it, and then stops it.
void release_vra(vKvra *v);

// A bridge from source over its channel (which holds the target); its
// identifier.
uint32_t add_bridge(const vKvra *source, std::unique_ptr<Bridge_channel> channel);
// Removes the bridge of this owner (its source); false when it has none of
// that id. The bridge is ended apart from the caller, soon after: its channel
// closes the sessions opened through it and releases its target.
bool destroy_bridge(uint32_t id, const vKvra *owner);
// Removes and ends every bridge of the source, before it returns.
void drop_bridges_of(const vKvra *source);

// The loaded TAs and bridges, for tests.
size_t loaded_count();
size_t bridge_count();

}  // namespace VraMgmt
