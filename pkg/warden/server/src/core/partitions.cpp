/*
 * Holds the fixed layout of the store and a table that maps partition names to block ranges. Both
 * adding and looking up turn the name into the same zero-padded 128-byte form, so a lookup is a
 * plain comparison of whole arrays. The table's lock guards its list.
 */
#include "core/partitions.h"

#include <cstring>

// The underscore rows follow one another without gaps: a start of 4 with 8 blocks puts the next at
// 12. The two area rows overlap them as totals, blocks 0 to 187 and 188 to 799, which gives the
// 800 blocks the store requires.
const Partition_row store_partition_rows[] = {
    {"reserved", 0, 3},
    {"_l1_secmgr_info_tee", 3, 1},
    {"_l1_secmgr_info_tee_ca_cert", 4, 8},
    {"_l1_secmgr_info_tee_ca_keypair", 12, 10},
    {"_l1_secmgr_info_tfw_cert", 22, 8},
    {"_l1_secmgr_info_tfw_keypair", 30, 10},
    {"_l1_secmgr_info_tee_cert", 40, 8},
    {"_l1_secmgr_info_tee_keypair", 48, 10},
    {"_l1_secmgr_info_tam_ca_list", 58, 40},
    {"_l1_secmgr_info_sp_ca_list", 98, 40},
    {"_l1_secmgr_info_tee_data_reserved", 138, 50},
    {store_parts::info_area, 0, 188},
    {"_l1_secmgr_ctrl_zero", 188, 8},
    {store_parts::ctrl_name, 196, 96},
    {store_parts::ctrl_tainfo, 292, 25},
    {store_parts::ctrl_bind_info, 317, 25},
    {"_l1_secmgr_ctrl_reserved", 342, 58},
    {store_parts::ctrl_bind_data, 400, 400},
    {store_parts::ctrl_area, 188, 612},
};
const uint32_t store_partition_row_count = sizeof store_partition_rows / sizeof store_partition_rows[0];

namespace {

// The name as its 128 stored bytes; false when it does not fit with a zero.
bool stored_name(const char *name, char (&out)[partition_name_size])
{
    std::memset(out, 0, sizeof out);
    // A null name counts as too long. 127 characters still fit, while 128 leave no room for the
    // zero.
    const size_t n = name != nullptr ? strnlen(name, sizeof out) : sizeof out;
    if (n >= sizeof out)
        return false;
    std::memcpy(out, name, n);
    return true;
}

}  // namespace

const Store_partition *Partition_table::add_partition(const char *name, uint32_t first_block,
                                                      uint32_t block_count)
{
    Store_partition entry{};
    if (!stored_name(name, entry.name))
        return nullptr;
    entry.first_block = first_block;
    entry.block_count = block_count;
    std::lock_guard g(lock_);
    entries_.push_back(entry);
    // The pointer stays valid while the table lives, since list elements do not move and none is
    // removed.
    return &entries_.back();
}

int64_t Partition_table::get_partition_start(const char *name) const
{
    char key[partition_name_size];
    if (!stored_name(name, key))
        return -1;
    std::lock_guard g(lock_);
    // Names may repeat, as add_partition does not look for duplicates; the earliest entry wins.
    for (const Store_partition &p : entries_)
        if (std::memcmp(p.name, key, sizeof key) == 0)
            return p.first_block;
    return -1;
}

size_t Partition_table::size() const
{
    std::lock_guard g(lock_);
    return entries_.size();
}
