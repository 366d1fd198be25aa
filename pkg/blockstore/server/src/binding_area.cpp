/*
 * Keeps the table that binds TA UUIDs to byte ranges of a shared RPMB pool, in memory and, when
 * the device can be used, in an RPMB partition of its own. That partition holds one head block,
 * then one block per entry. Start-up finds both partitions, loads or creates the table, and
 * reserves each valid entry's range in the pool. The loaded flag says that memory is set up, the
 * persisted flag that single-slot updates go to the device; until the latter is set, changes stay
 * in memory and a later full write carries them over.
 */
#include "binding_area.h"

#include <cstring>
#include <vector>

#include "rpmb_setup.h"
#include "storage.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

constexpr uint32_t block = rpmb_block_size;
constexpr uint32_t entries_bytes = binding_entry_count * block;

// Partition starts are in bytes and device addresses in blocks, 16 bits wide as in the RPMB frame:
// a start of 0x1000 gives head block 16.
uint16_t head_block(const Binding_area &b)
{
    return static_cast<uint16_t>(b.mgr.start / block);
}

uint16_t entry_block(const Binding_area &b, uint32_t slot)
{
    return static_cast<uint16_t>(b.info_start_blk + slot);
}

// Default layout, with the entries right after the head: for a partition start of 0x1000,
// info_start_blk is (0x1000 + 256) / 256 = 17.
void fresh_in_memory(Binding_area &b)
{
    b.info_start_blk = (b.mgr.start + block) / block;
    b.entries.fill(binding_entry{});
}

// Writes the zeroed entries first and the head last. If it stops in between, the magic words are
// still missing and the next load starts over, instead of taking unwritten blocks for entries.
int write_fresh_area(Storage &s)
{
    Binding_area &b = s.binding;
    std::vector<uint8_t> zeros(entries_bytes, 0);
    if (const int r = s.rpmb.write(s.rpmb, entry_block(b, 0), entries_bytes, zeros.data()); r != 0) {
        log_err("init binding info to partition %s failed.", b.mgr.name);
        return r;
    }
    log_msg(2, VK_LOG_INFO, "init binding info to partition %s successful.\n", b.mgr.name);
    uint8_t head[block];
    encode_binding_head(b.info_start_blk, head);
    if (const int r = s.rpmb.write(s.rpmb, head_block(b), block, head); r != 0) {
        log_err("init binding head to partition %s failed.", b.mgr.name);
        return r;
    }
    log_msg(2, VK_LOG_INFO, "init binding head to partition %s successful.\n", b.mgr.name);
    return 0;
}

int read_entries(Storage &s)
{
    Binding_area &b = s.binding;
    std::vector<uint8_t> bytes(entries_bytes);
    if (const int r = s.rpmb.read(s.rpmb, entry_block(b, 0), entries_bytes, bytes.data()); r != 0) {
        log_err("read binding info from partition %s failed.", b.mgr.name);
        return r;
    }
    for (uint32_t i = 0; i < binding_entry_count; ++i)
        b.entries[i] = decode_binding_entry(&bytes[i * block]);
    return 0;
}

// The device's area: its head, and its entries (a fresh area first when
// the head does not match).
int load_from_device(Storage &s)
{
    Binding_area &b = s.binding;
    uint8_t head[block];
    if (const int r = s.rpmb.read(s.rpmb, head_block(b), block, head); r != 0) {
        log_err("read binding head from partition %s failed.", b.mgr.name);
        return r;
    }
    // Sets the default info_start_blk that write_fresh_area relies on; a matching head replaces it
    // below with the block number it stores.
    fresh_in_memory(b);
    if (!binding_head_matches(head)) {
        log_msg(2, VK_LOG_INFO, "magic in binding head not matched.\n");
        if (write_fresh_area(s) != 0) {
            log_err("init sst binding area failed.");
            return -1;
        }
    } else {
        b.info_start_blk = vkbytes::load_le32(head + 12);
    }
    // Also runs after a fresh area was written, so the entries in memory come from the device in
    // both cases.
    return read_entries(s);
}

// Whether the entry's range lies inside the pool's partition.
bool inside_pool(const Binding_area &b, const binding_entry &e)
{
    // The sum is 64 bits wide so that it cannot wrap: start 0xFFFFFF00 with size 0x200 ends at
    // 0x100000100 and is rejected, where 32 bits would give 0x100.
    const uint64_t end = uint64_t{e.rpmb_start} + e.rpmb_size;
    return e.rpmb_size != 0 && e.rpmb_start % block == 0 && e.rpmb_start >= b.pool_entry.start &&
           end <= uint64_t{b.pool_entry.start} + b.pool_entry.size;
}

// Rebuilds the pool's allocations from the entries, so the table must be loaded before this runs.
// The pool call reports success as 1.
int set_up_pool(Binding_area &b)
{
    if (rpmb_pool_init(&b.pool, b.pool_entry.start, b.pool_entry.start + b.pool_entry.size, 8,
                       pool_flags::top_down) != 1) {
        log_err("init rpmb pool failed.");
        return -12;
    }
    for (uint32_t i = 0; i < binding_entry_count; ++i) {
        binding_entry &e = b.entries[i];
        if (!e.valid())
            continue;
        if (!inside_pool(b, e) || rpmb_pool_reserve(&b.pool, e.rpmb_start, e.rpmb_size) == nullptr) {
            // One bad entry must not take every other TA's range with it.
            log_err("init rpmb entry[%#x] failed.", i);
            // Clears the slot in memory only; its block on the device is not rewritten here.
            e = binding_entry{};
        }
    }
    return 0;
}

void log_entries(const Binding_area &b)
{
    for (uint32_t i = 0; i < binding_entry_count; ++i) {
        const binding_entry &e = b.entries[i];
        if (!e.valid()) {
            log_msg(2, VK_LOG_DEBUG, "[%#x]: invalid.\n", i);
            continue;
        }
        // The UUID's first three fields are read little-endian and the last eight bytes one by
        // one. Nothing is zero-padded, so a byte 0x05 prints as 5.
        const uint8_t *u = e.uuid;
        log_msg(2, VK_LOG_DEBUG, "[%#x]: uuid=%x-%x-%x-%x%x%x%x%x%x%x%x, rpmb_start=0x%x, rpmb_size=0x%x.\n",
                i, vkbytes::load_le32(u), u[4] | u[5] << 8, u[6] | u[7] << 8, u[8], u[9], u[10], u[11], u[12],
                u[13], u[14], u[15], e.rpmb_start, e.rpmb_size);
    }
}

// Fills b.mgr and b.pool_entry from the partition table; the block numbers and pool bounds used
// elsewhere derive from them, so this has to come first.
int find_partitions(Storage &s)
{
    Binding_area &b = s.binding;
    for (auto [name, entry] :
         {std::pair{binding_area_name, &b.mgr}, std::pair{ta_pool_name, &b.pool_entry}}) {
        if (find_partition_by_name(s.table, name, entry) != 0) {
            log_err("not found the partition %s.", std::string(name).c_str());
            return -2;
        }
        log_msg(2, VK_LOG_DEBUG, "%s: start=%x, size=%x.\n", entry->name, entry->start, entry->size);
    }
    // The head and every entry must fit the binding area.
    if (b.mgr.level != level::rpmb || b.pool_entry.level != level::rpmb ||
        b.mgr.size < (binding_entry_count + 1) * block) {
        log_err("found the partition %s failed.", b.mgr.name);
        return -2;
    }
    return 0;
}

// Writes the slot as it stands in memory, so the caller changes b.entries[slot] beforehand.
int write_entry(Storage &s, uint32_t slot)
{
    Binding_area &b = s.binding;
    uint8_t bytes[block];
    encode_binding_entry(b.entries[slot], bytes);
    if (s.rpmb.write(s.rpmb, entry_block(b, slot), block, bytes) != 0) {
        log_err("update binding info to partition %s failed.", b.mgr.name);
        return -1;
    }
    log_msg(2, VK_LOG_INFO, "update sst binding info successful.\n");
    return 0;
}

}  // namespace

// Four little-endian words, then zeros to the end of the block; the last word, at byte 12, tells a
// later load where the entries start.
void encode_binding_head(uint32_t info_start_blk, uint8_t out[256])
{
    std::memset(out, 0, block);
    vkbytes::store_le32(out, binding_magic_hi);
    vkbytes::store_le32(out + 4, binding_magic_lo);
    vkbytes::store_le32(out + 8, binding_version);
    vkbytes::store_le32(out + 12, info_start_blk);
}

// Only the two magic words decide; the version word is not compared.
bool binding_head_matches(const uint8_t in[256])
{
    return vkbytes::load_le32(in) == binding_magic_hi && vkbytes::load_le32(in + 4) == binding_magic_lo;
}

// Flag at byte 0, UUID at 4 to 19, start at 20, size at 24. The zeroed rest makes equal entries
// encode to equal blocks, which sst_write_binding_info relies on when it compares them.
void encode_binding_entry(const binding_entry &e, uint8_t out[256])
{
    std::memset(out, 0, block);
    vkbytes::store_le32(out, e.flag);
    std::memcpy(out + 4, e.uuid, uuid_size);
    vkbytes::store_le32(out + 20, e.rpmb_start);
    vkbytes::store_le32(out + 24, e.rpmb_size);
}

binding_entry decode_binding_entry(const uint8_t in[256])
{
    binding_entry e;
    e.flag = vkbytes::load_le32(in);
    std::memcpy(e.uuid, in + 4, uuid_size);
    e.rpmb_start = vkbytes::load_le32(in + 20);
    e.rpmb_size = vkbytes::load_le32(in + 24);
    return e;
}

// Runs its work once; loaded is set last, so after a failure the next call starts again from the
// partition lookup.
int init_binding_info(Storage &s)
{
    Binding_area &b = s.binding;
    if (b.loaded) {
        log_msg(2, VK_LOG_DEBUG, "sst binding info has been inited, no need to init again.\n");
        return 0;
    }
    if (const int r = find_partitions(s); r != 0)
        return r;
    const int device = init_rpmb_device(s.rpmb);
    if (s.rpmb.rpmb_mode != 0 && device != 0) {
        log_msg(2, VK_LOG_INFO, "init rpmb device failed in virtual rpmb mode.\n");
        return -2;
    }
    // These cases count as success with persisted left unset: the table starts empty and the pool
    // still works. A device result of 0 alone is not enough, rpmb_inited must be set too.
    if (device == key_status::not_programmed || device == key_status::not_matching ||
        (device == 0 && !s.rpmb.rpmb_inited)) {
        // Until the key is programmed the area lives in memory.
        log_msg(2, VK_LOG_INFO, "init rpmb device failed, key status: %#x.\n", static_cast<unsigned>(device));
        log_msg(2, VK_LOG_INFO, "magic in binding head not matched.\n");
        fresh_in_memory(b);
    } else if (device != 0) {
        log_err("init rpmb device failed.");
        return -1;
    } else if (const int r = load_from_device(s); r != 0) {
        return r;
    } else {
        b.persisted = true;
    }
    log_entries(b);
    if (const int r = set_up_pool(b); r != 0)
        return r;
    b.loaded = true;
    return 0;
}

// Gives 0 without writing while the table is only in memory; sst_write_binding_info can store the
// slot later.
int update_sst_binding_area(Storage &s, uint32_t slot)
{
    return s.binding.persisted ? write_entry(s, slot) : 0;
}

// Brings the device up to date with the table in memory. Without a loaded table it works with an
// empty one, which creates a blank area if the head does not match.
int sst_write_binding_info(Storage &s)
{
    Binding_area &b = s.binding;
    if (!b.loaded) {
        if (const int r = find_partitions(s); r != 0)
            return r;
        fresh_in_memory(b);
    }
    uint8_t head[block];
    const int got = s.rpmb.read(s.rpmb, head_block(b), block, head);
    if (got != 0)
        log_err("get sst mgr failed %d", got);
    if (got == 0 && binding_head_matches(head)) {
        log_msg(2, VK_LOG_INFO, "sst binding head already init\n");
        b.info_start_blk = vkbytes::load_le32(head + 12);
        for (uint32_t i = 0; i < binding_entry_count; ++i) {
            uint8_t on_device[block], wanted[block];
            if (!b.entries[i].valid())
                continue;
            encode_binding_entry(b.entries[i], wanted);
            // Skips blocks that already hold the wanted bytes, saving an RPMB write. A block that
            // cannot be read counts as different and is written.
            if (s.rpmb.read(s.rpmb, entry_block(b, i), block, on_device) == 0 &&
                std::memcmp(on_device, wanted, block) == 0)
                continue;
            if (const int r = write_entry(s, i); r != 0)
                return r;
        }
        // Copies loaded rather than setting true: with no table loaded, persisted stays unset and
        // init_binding_info still has to read the area.
        b.persisted = b.loaded;
        return 0;
    }
    log_msg(2, VK_LOG_INFO, "magic in binding head not matched.\n");
    std::vector<uint8_t> bytes(entries_bytes);
    for (uint32_t i = 0; i < binding_entry_count; ++i)
        encode_binding_entry(b.entries[i], &bytes[i * block]);
    // Entries before head, as in write_fresh_area, so that the magic words appear only once the
    // entries are stored.
    if (const int r = s.rpmb.write(s.rpmb, entry_block(b, 0), entries_bytes, bytes.data()); r != 0) {
        log_err("update binding info failed");
        return r;
    }
    encode_binding_head(b.info_start_blk, head);
    if (const int r = s.rpmb.write(s.rpmb, head_block(b), block, head); r != 0) {
        log_err("init binding head to partition %s failed.", b.mgr.name);
        return r;
    }
    b.persisted = b.loaded;
    return 0;
}

}  // namespace blockstore
