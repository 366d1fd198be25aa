/*
 * Creates, finds, grows and destroys the partitions that belong to a single TA. A request loads
 * the binding information, then looks for the TA's nodes in the shared node list; an absent one
 * gets a new node with its own gate on a free server slot. The RPMB range comes from the TA's
 * binding entry when that is large enough, else from the pool, and the entry is written before a
 * node shows a new range. The code takes no lock itself and relies on the request holding the
 * program-wide one.
 */
#include "ta_partitions.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "block_cipher.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "storage.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

constexpr uint32_t block = rpmb_block_size;
constexpr int io_failed = -5;
constexpr int no_space = -12;
constexpr int not_made = -2;

// The keymaster's and the gatekeeper's shared, configured directory.
constexpr const char *keymaster_pair[] = {"c09c9c5daa504b78b0e46eda61556c3a.",
                                          "c1882f2d885e4e13a8c8e2622461b2fa."};

bool same_uuid(const uint8_t *a, const Ta_uuid &b)
{
    return std::memcmp(a, b.bytes, uuid_size) == 0;
}

// Directory and RPMB partition of a TA carry the same UUID, so the level tells them apart. The
// kind test passes over configured nodes. The walk does not stop at a match; the test of found
// keeps the first one.
partition_node *per_ta_node(Storage &s, const Ta_uuid &uuid, uint8_t lvl)
{
    partition_node *found = nullptr;
    s.nodes.for_each([&](partition_node &n) {
        if (!found && n.kind == node_kind::per_ta && n.entry->level == lvl && same_uuid(n.uuid, uuid)) {
            log_msg(2, VK_LOG_DEBUG, "uuid has been created\n");
            found = &n;
        }
    });
    return found;
}

partition_node *configured_node(Storage &s, std::string_view name)
{
    partition_node *found = nullptr;
    s.nodes.for_each([&](partition_node &n) {
        if (!found && n.kind == node_kind::configured && n.entry->name_view() == name)
            found = &n;
    });
    return found;
}

bool is_keymaster_pair(const std::string &name)
{
    return std::any_of(std::begin(keymaster_pair), std::end(keymaster_pair),
                       [&](const char *n) { return name == n; });
}

// A new partition node with a gate of its own on a free server slot.
partition_node *register_partition_cap(Storage &s, const Ta_uuid &uuid, uint8_t lvl, uint32_t start,
                                       uint32_t size)
{
    auto entry = std::make_unique<partition_entry>();
    const std::string name = ta_partition_name(uuid);
    // Copies the 33 characters without a terminating NUL; what follows them is what make_unique's
    // value-initialisation left there.
    std::copy(name.begin(), name.end(), entry->name);
    entry->level = lvl;
    entry->access = access::rw;
    entry->valid = 1;
    // Only an RPMB partition has a block range. The directory level is registered with start and
    // size 0, and they are not looked at.
    if (lvl == level::rpmb) {
        entry->block_size = block;
        entry->start = start;
        entry->size = size;
        entry->count = size / block;
    }
    const int slot = svr_slot_find_free(s.slots, svr_slot_count, 0);
    if (slot < 0) {
        log_err("not enough slot to partition.");
        return nullptr;
    }
    log_msg(2, VK_LOG_DEBUG, "svr_slot=%#x\n", static_cast<unsigned>(slot));
    // Per-TA partitions are numbered after the table's own entries: with 20 entries in the table,
    // slot 3 gets index 23.
    entry->index = static_cast<uint8_t>(static_cast<uint32_t>(slot) + s.table.count);
    admin_server &obj = s.admin_servers[static_cast<uint32_t>(slot)];
    const plat::Cap gate = plat::cap_alloc();
    // The gate is bound to the serving thread under the label of the slot's server object; the
    // node keeps the same label in admin_label.
    const plat::Msgtag made =
        plat::factory_create_gate(plat::env().factory(), gate, s.serving_thread, obj.label());
    // The slot's bit is still clear and no list knows the node yet, so releasing the capability is
    // the whole undo.
    if (!gate.is_valid() || made.has_error() || made.label() != 0) {
        log_err("Could not register service, idx=%#x.", static_cast<unsigned>(slot));
        plat::cap_release(gate);
        return nullptr;
    }
    obj.set_obj_cap(gate);
    auto node = std::make_unique<partition_node>();
    node->entry = entry.get();
    // The node owns the entry it points to, so both are freed together; the raw pointer was taken
    // before the move empties entry.
    node->own_entry = std::move(entry);
    node->admin_label = obj.label();
    node->kind = node_kind::per_ta;
    std::memcpy(node->uuid, uuid.bytes, uuid_size);
    node->gate = gate;
    node->slot = static_cast<uint32_t>(slot);
    svr_slot_set(s.slots, node->slot);
    // The list gets a bare pointer while s.per_ta gets the ownership, so a node has to be unlinked
    // before it is erased from the vector.
    s.nodes.insert_head(node.get());
    s.per_ta.push_back(std::move(node));
    return s.per_ta.back().get();
}

// Takes back what register_partition_cap set up. The last step frees the node together with its
// entry, so no caller may use the pointer afterwards. The binding entry and the pool range are not
// touched, which lets the TA find its data again later.
void destroy_dynamic_partition(Storage &s, partition_node *node)
{
    // The pipe goes first: its gate must not reach a later partition of the slot.
    close_partition(s, *node);
    // A plain memset of memory that is about to be freed may be dropped by the optimiser; memset_s
    // may not.
    memset_s(&node->key, sizeof node->key, 0, sizeof node->key);
    s.nodes.unlink(node);
    svr_slot_clear(s.slots, node->slot);
    s.admin_servers[node->slot].set_obj_cap(plat::invalid_cap);
    plat::cap_release(node->gate);
    std::erase_if(s.per_ta, [&](const std::unique_ptr<partition_node> &p) { return p.get() == node; });
}

// The binding entry of the TA, or the first free one in *free_slot.
int binding_slot_of(const Binding_area &b, const Ta_uuid &uuid, int *free_slot)
{
    *free_slot = -1;
    // A free entry does not end the scan, because the TA's own entry may still follow it; only a
    // match does.
    for (uint32_t i = 0; i < binding_entry_count; ++i) {
        const binding_entry &e = b.entries[i];
        if (e.valid() && same_uuid(e.uuid, uuid))
            return static_cast<int>(i);
        if (!e.valid() && *free_slot < 0)
            *free_slot = static_cast<int>(i);
    }
    return -1;
}

using Chunk = std::array<uint8_t, rpmb_buffer_size>;

// Copies the TA's data from one range to another so that it decrypts at its
// new blocks: each chunk is decrypted under its old block numbers and
// encrypted under the new ones. Erased blocks stay erased. 0 or -5.
int copy_range(Storage &s, const std::string &name, uint32_t from, uint32_t to, uint32_t size)
{
    key_state key;
    Chunk data;
    int r = 0;
    for (uint32_t done = 0; r == 0 && done < size; done += rpmb_buffer_size) {
        const uint32_t n = std::min(size - done, rpmb_buffer_size);
        // The block number is both the device address and an input of the cipher. With blocks of
        // 256 bytes, a move from 0x1000 to 0x3000 reads its first chunk at block 0x10 and writes
        // it at block 0x30.
        const uint32_t old_block = (from + done) / block, new_block = (to + done) / block;
        bool erased[rpmb_buffer_size / block];
        if (s.rpmb.read(s.rpmb, static_cast<uint16_t>(old_block), n, data.data()) != 0) {
            log_msg(2, VK_LOG_INFO, "read old data from old partition failed.\n");
            r = io_failed;
            break;
        }
        // Erased blocks are all zeros on the device. They have to be noted before the decryption,
        // which would turn the zeros into other bytes, and are set back to zeros after the
        // encryption.
        for (uint32_t i = 0; i < n / block; ++i)
            erased[i] =
                std::all_of(&data[i * block], &data[(i + 1) * block], [](uint8_t b) { return b == 0; });
        if (crypt_blocks(key, name.c_str(), data.data(), n, old_block, true) != 0 ||
            crypt_blocks(key, name.c_str(), data.data(), n, new_block, false) != 0) {
            r = io_failed;
            break;
        }
        for (uint32_t i = 0; i < n / block; ++i)
            if (erased[i])
                std::memset(&data[i * block], 0, block);
        if (s.rpmb.write(s.rpmb, static_cast<uint16_t>(new_block), n, data.data()) != 0) {
            log_msg(2, VK_LOG_INFO, "write old data to new partition failed.\n");
            r = io_failed;
        }
    }
    // The chunk held plain text between the two cipher passes, so it is wiped with the key state
    // after a failure as well as after success.
    memset_s(data.data(), data.size(), 0, data.size());
    memset_s(&key, sizeof key, 0, sizeof key);
    return r;
}

// Stops at the first failed write, which is logged but not reported: by then the TA's entry
// already names the new range.
void erase_range(Storage &s, uint32_t start, uint32_t size)
{
    const Chunk zeros{};
    for (uint32_t done = 0; done < size; done += rpmb_buffer_size)
        if (s.rpmb.write(s.rpmb, static_cast<uint16_t>((start + done) / block),
                         std::min(size - done, rpmb_buffer_size), zeros.data()) != 0) {
            log_msg(2, VK_LOG_INFO, "clear old data to old partition failed.\n");
            return;
        }
}

// Writes the TA's entry with a range; on success it is the TA's in memory.
// A write the device did not confirm may still have landed: its range stays
// reserved for this run, so no other TA can get it.
int bind_range(Storage &s, uint32_t slot, const Ta_uuid &uuid, uint32_t start, uint32_t size)
{
    binding_entry &e = s.binding.entries[slot];
    // The entry is changed in place because the update is given only the slot number; this copy
    // restores it when the update fails.
    const binding_entry before = e;
    e = binding_entry{};
    e.flag = 1;
    std::memcpy(e.uuid, uuid.bytes, uuid_size);
    e.rpmb_start = start;
    e.rpmb_size = size;
    log_msg(2, VK_LOG_DEBUG, "need to update binding area.\n");
    if (update_sst_binding_area(s, slot) != 0) {
        e = before;
        return io_failed;
    }
    return 0;
}

// A range of size bytes from the pool: its start, or -12.
int64_t allocate(Storage &s, uint32_t size)
{
    rpmb_pool_range *range = rpmb_pool_alloc(&s.binding.pool, size);
    if (range == nullptr) {
        log_err("not enough memory space to allocate rpmb.");
        return no_space;
    }
    return rpmb_pool_node_start(range);
}

void give_back(Storage &s, uint32_t start)
{
    rpmb_pool_free(rpmb_pool_find(&s.binding.pool, start));
}

// Moves the TA's data of binding entry slot to a new range of size bytes.
int grow(Storage &s, uint32_t slot, const Ta_uuid &uuid, uint32_t size, uint32_t *start)
{
    // A copy, not a reference: bind_range overwrites the entry, and the old start and size are
    // still needed after that to wipe and free the range.
    const binding_entry old = s.binding.entries[slot];
    const int64_t fresh = allocate(s, size);
    // The 64-bit type holds any 32-bit start, 0 included, beside the negative code, so the sign
    // alone tells a refusal.
    if (fresh < 0)
        return no_space;
    const auto to = static_cast<uint32_t>(fresh);
    log_msg(2, VK_LOG_DEBUG, "need move the old data\n");
    // The old range is only read during the copy. Until bind_range runs no entry names the new
    // range, so after a failure it can go straight back to the pool.
    if (copy_range(s, ta_partition_name(uuid), old.rpmb_start, to, old.rpmb_size) != 0) {
        give_back(s, to);
        return io_failed;
    }
    if (const int r = bind_range(s, slot, uuid, to, size); r != 0)
        return r;
    // The data is safe at its new place: the old range is wiped and freed.
    erase_range(s, old.rpmb_start, old.rpmb_size);
    give_back(s, old.rpmb_start);
    *start = to;
    return 0;
}

// The TA's RPMB range of at least size bytes: its start.
int rpmb_range(Storage &s, const Ta_uuid &uuid, uint32_t size, uint32_t *start)
{
    int free_slot = -1;
    const int slot = binding_slot_of(s.binding, uuid, &free_slot);
    if (slot >= 0) {
        const binding_entry &e = s.binding.entries[static_cast<uint32_t>(slot)];
        log_msg(2, VK_LOG_DEBUG, "uuid has been found in mapping table.\n");
        log_msg(2, VK_LOG_DEBUG, "binding_slot=%#x\n", static_cast<unsigned>(slot));
        // The recorded range is kept for a smaller request too: with 0x3000 bytes bound, a request
        // for 0x1000 gets the same start and the binding stays at 0x3000.
        if (size <= e.rpmb_size) {
            *start = e.rpmb_start;
            return 0;
        }
        log_msg(2, VK_LOG_INFO, "requesting rpmb cap, but rpmb size in binding is less then requested.\n");
        return grow(s, static_cast<uint32_t>(slot), uuid, size, start);
    }
    log_msg(2, VK_LOG_DEBUG, "binding_slot=%#x\n", static_cast<unsigned>(free_slot));
    if (free_slot < 0) {
        log_err("not enough space to create a new partition.");
        return no_space;
    }
    const int64_t fresh = allocate(s, size);
    if (fresh < 0)
        return no_space;
    *start = static_cast<uint32_t>(fresh);
    return bind_range(s, static_cast<uint32_t>(free_slot), uuid, *start, size);
}

// A request above the limit is cut to it, not refused, and cutting first keeps the addition from
// wrapping. With blocks of 256 bytes 0x101 becomes 0x200, 0x200 stays as it is and 0 stays 0.
uint32_t rounded_size(uint32_t requested)
{
    const uint32_t capped = std::min(requested, per_ta_rpmb_max);
    return (capped + block - 1) / block * block;
}

}  // namespace

// The first three fields are read little-endian and the last eight bytes in order: bytes 00 01 02
// to 0f give "030201000504070608090a0b0c0d0e0f.". The same name goes to the cipher in copy_range
// and is compared with keymaster_pair, so its format cannot change on its own.
std::string ta_partition_name(const Ta_uuid &uuid)
{
    const uint8_t *u = uuid.bytes;
    char text[partition_name_size];
    std::snprintf(text, sizeof text, "%08x%04x%04x%02x%02x%02x%02x%02x%02x%02x%02x.", vkbytes::load_le32(u),
                  u[4] | u[5] << 8, u[6] | u[7] << 8, u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
    return text;
}

// Settles the directory first and the RPMB range second. out is filled only at the end, so a
// failed request leaves it as the caller passed it.
int make_ta_partitions(Storage &s, const Ta_uuid &uuid, uint32_t rpmb_size, Ta_partitions &out)
{
    // The binding entries and the pool are used further down, so a failure to load them ends the
    // request before a partition is made.
    if (const int r = init_binding_info(s); r != 0)
        return r;
    partition_node *dir = per_ta_node(s, uuid, level::vfs);
    partition_node *rpmb = per_ta_node(s, uuid, level::rpmb);
    const uint32_t size = rounded_size(rpmb_size);
    // The shared directory takes precedence over a directory partition of the TA's own. Without
    // such a configured entry the TA is treated like the others.
    if (is_keymaster_pair(ta_partition_name(uuid))) {
        log_msg(2, VK_LOG_DEBUG, "is km/gk ta\n");
        if (partition_node *shared = configured_node(s, keymaster_shared_name))
            dir = shared;
    }
    bool made_dir = false;
    if (dir == nullptr) {
        log_msg(2, VK_LOG_DEBUG, "not found vfs cap in the list.\n");
        if ((dir = register_partition_cap(s, uuid, level::vfs, 0, 0)) == nullptr) {
            log_err("register vfs cap failed.");
            return not_made;
        }
        made_dir = true;
    }
    // made_dir keeps a directory that was only found, which may have an open pipe or be the shared
    // configured one, out of the undo.
    auto fail = [&](int r) {
        if (made_dir)
            destroy_dynamic_partition(s, dir);
        return r;
    };
    // With a node of 0x1000 bytes, requests for 0 or 0x800 end here and the node keeps its size; a
    // request for 0x2000 goes on to the last branch.
    if (rpmb != nullptr && size <= rpmb->entry->size) {
        log_msg(2, VK_LOG_DEBUG, "has found rpmb cap in the list.\n");
        log_msg(2, VK_LOG_DEBUG, "no need to re-allocate.\n");
    } else if (rpmb == nullptr && size == 0) {
        log_msg(2, VK_LOG_DEBUG, "not found rpmb cap in the list, and no request rpmb cap.\n");
    } else {
        uint32_t start = 0;
        if (const int r = rpmb_range(s, uuid, size, &start); r != 0)
            return fail(r);
        // The node can be smaller than the binding: a TA with 0x3000 bytes bound that asked for
        // 0x1000 after a restart has a node of 0x1000. When it now asks for 0x2000, it gets the
        // same start and no data is moved.
        if (rpmb != nullptr) {
            log_msg(2, VK_LOG_DEBUG, "need to update entry\n");
            // An open pipe keeps the partition; its transfers see the new range.
            rpmb->entry->start = start;
            rpmb->entry->size = size;
            rpmb->entry->count = size / block;
        } else {
            log_msg(2, VK_LOG_DEBUG, "need to register a new entry\n");
            // When this fails, the binding entry stays, so the TA's next request finds the same
            // range again.
            if ((rpmb = register_partition_cap(s, uuid, level::rpmb, start, size)) == nullptr) {
                log_err("register rpmb cap failed.");
                return fail(not_made);
            }
            log_msg(2, VK_LOG_DEBUG, "register rpmb cap successful with space[%#x:%#x]\n", start, size);
        }
        log_msg(2, VK_LOG_INFO, "===slot=%d, start:%x, size:%x\n", 0, start, size);
    }
    out.dir = dir;
    // A request without RPMB space gets a null here even when the TA has an RPMB partition from an
    // earlier request; that partition stays.
    out.rpmb = rpmb_size != 0 ? rpmb : nullptr;
    return 0;
}

// The lookup returns per-TA nodes only, so the directory that the keymaster pair shares survives
// this call. A level without a node is skipped.
void remove_ta_partitions(Storage &s, const Ta_uuid &uuid)
{
    for (uint8_t lvl : {level::rpmb, level::vfs})
        if (partition_node *n = per_ta_node(s, uuid, lvl))
            destroy_dynamic_partition(s, n);
}

}  // namespace blockstore
