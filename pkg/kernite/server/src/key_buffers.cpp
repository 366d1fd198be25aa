/*
 * Hands out a fixed number of memory buffers, each under a handle tied to one owner. create packs
 * the slot index into the low 8 bits and the slot's generation above them. find and release both
 * resolve handles through slot_of, which wants a used slot, the same generation and the same
 * owner, so a released handle does not reach the slot's next buffer.
 */
#include "key_buffers.h"

#include <string.h>

#include "key_errors.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/region.h"

namespace kernite {
namespace {

constexpr int no_memory = -12;
constexpr unsigned index_bits = 8;
constexpr uint32_t index_mask = (1u << index_bits) - 1;
static_assert(key_buffer_slots <= index_mask + 1);

}  // namespace

std::optional<uint32_t> Key_buffers::create(const Key_owner &owner)
{
    for (unsigned i = 0; i < slots_.size(); ++i) {
        Slot &s = slots_[i];
        if (s.used)
            continue;
        const plat::Cap ds = plat::cap_alloc();
        if (!ds.is_valid())
            return std::nullopt;
        void *va = nullptr;
        if (plat::mem_alloc(key_buffer_size, ds) != 0 ||
            plat::rm_attach(&va, key_buffer_size, plat::rm_flags::rw | plat::rm_flags::search_addr, ds) !=
                0) {
            plat::cap_release(ds);
            return std::nullopt;
        }
        // Set only once memory and mapping exist, so a failed create leaves the slot free.
        s.used = true;
        // Kept to 24 bits so that the shift below loses nothing: generation 3 in slot 2 gives
        // 0x302.
        s.generation = (s.generation + 1) & (~0u >> index_bits);
        s.owner = owner;
        s.buffer = {static_cast<uint8_t *>(va), key_buffer_size, ds};
        return s.generation << index_bits | i;
    }
    return std::nullopt;
}

Key_buffers::Slot *Key_buffers::slot_of(uint32_t handle, const Key_owner &owner)
{
    const uint32_t i = handle & index_mask;
    if (i >= slots_.size())
        return nullptr;
    Slot &s = slots_[i];
    if (!s.used || s.generation != handle >> index_bits || !(s.owner == owner))
        return nullptr;
    return &s;
}

Key_buffer *Key_buffers::find(uint32_t handle, const Key_owner &owner)
{
    Slot *s = slot_of(handle, owner);
    return s ? &s->buffer : nullptr;
}

int Key_buffers::release(uint32_t handle, const Key_owner &owner)
{
    Slot *s = slot_of(handle, owner);
    if (s == nullptr)
        return refused;
    // The client keeps its own mapping of the memory; what the server last
    // put there goes with the buffer.
    ::explicit_bzero(s->buffer.va, s->buffer.size);
    // If either step fails, the slot stays used and create passes it over.
    if (plat::mem_free(s->buffer.ds) != 0 || plat::rm_detach(s->buffer.va) != 0)
        return no_memory;
    plat::cap_release(s->buffer.ds);
    s->used = false;
    s->buffer = {};
    return 0;
}

}  // namespace kernite
