/*
 * Answers what a client class may do from one constant table. Rows are indexed by the enum's
 * value, so they must stay in the order gate, storage, ta. Unknown opcodes and ids outside a
 * class's mask are refused.
 */
#include "client_class.h"

#include "key_table.h"

namespace kernite {
namespace {

// Both ends are included: ids(2, 4) gives 0x1c. last must stay below 32.
constexpr uint32_t ids(uint32_t first, uint32_t last)
{
    uint32_t bits = 0;
    for (uint32_t i = first; i <= last; ++i)
        bits |= 1u << i;
    return bits;
}

// rpmb_key only; K_master through the name "kol_52".
constexpr uint32_t storage_ids = ids(key_id::rpmb, key_id::rpmb);
// Everything but the RPMB key and K_master.
constexpr uint32_t ta_ids = ids(key_id::slot_first, key_id::last);

constexpr std::array<Class_policy, client_class_count> policies{{
    // gate_name      init   log    buffers derive key ids
    {"TZ_key", true, true, false, false, 0},
    {"TZ_key_sst", false, false, true, true, storage_ids},
    {"TZ_key_ta", false, false, true, false, ta_ids},
}};

}  // namespace

const Class_policy &policy(Client_class c)
{
    return policies[static_cast<unsigned>(c)];
}

bool allows_op(Client_class c, uint32_t opcode)
{
    const Class_policy &p = policy(c);
    switch (opcode) {
    case key_op::init:
        return p.init;
    case key_op::write_log_key:
        return p.write_log_key;
    case key_op::new_buffer:
    case key_op::get_key:
    case key_op::release_buffer:
        return p.buffers;
    case key_op::derive:
        return p.derive;
    default:
        return false;
    }
}

bool allows_key(Client_class c, uint32_t id)
{
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    return id < 32 && (policy(c).key_ids >> id & 1u) != 0;
}

}  // namespace kernite
