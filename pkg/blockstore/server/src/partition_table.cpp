/*
 * Builds the partition table from the rows of the partition file and looks up entries by name.
 * parse_partition_file converts one row at a time through fill_entry, then compares the finished
 * entries pairwise in check_together. Both helpers return a reason as text, or null when there is
 * nothing to object to. A single objection empties the whole table, so callers see either a
 * complete configuration or none.
 */
#include "partition_table.h"

#include <algorithm>
#include <cstring>

#include "outside/sst_partition_file.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

namespace row = outside::partition_row;

// Names whose derived key is the key service's own master or log key: a
// partition of such a name would hand its client that key.
constexpr std::string_view reserved_key_names[] = {"kol_52", "kol_mu"};

// A row field as text: up to its first NUL, never past its end.
std::string_view field(const char *r, size_t offset, size_t len)
{
    // A field that fills its whole width has no NUL, so the length is bounded by the field.
    return std::string_view(r + offset, strnlen(r + offset, len));
}

// A field's hexadecimal text as a 32-bit value.
bool hex32(std::string_view text, uint32_t &out)
{
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        // The limit is tested after every digit, so v stays below 2^32 before the next
        // multiplication and cannot overflow 64 bits. "100" gives 256; a "0x" prefix is refused
        // because x is no digit.
        if (d < 0 || (v = v * 16 + static_cast<uint64_t>(d)) > UINT32_MAX)
            return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// Fills entry i from its row; the reason when the row cannot be served.
const char *fill_entry(const char *r, uint8_t index, partition_entry &e)
{
    const std::string_view name = field(r, row::off_name, row::len_name);
    if (name.empty())
        return "no name";
    for (std::string_view reserved : reserved_key_names)
        if (name == reserved)
            return "a name the key service keeps for its own keys";
    // No NUL is copied: the terminator is the zero already in the emptied entry, so the name must
    // be shorter than partition_name_size.
    std::copy(name.begin(), name.end(), e.name);
    e.level = lookup_name_value(level_names, field(r, row::off_type, row::len_type));
    e.index = index;
    if (!hex32(field(r, row::off_block_size, row::len_block_size), e.block_size) ||
        !hex32(field(r, row::off_start, row::len_start), e.start) ||
        !hex32(field(r, row::off_count, row::len_count), e.count))
        return "a number that is not 32-bit hexadecimal";
    // The product is formed in 64 bits so that an excess shows: 0x1000000 blocks of 0x100 bytes
    // give 0x100000000, which is refused.
    const uint64_t size = uint64_t{e.count} * e.block_size;
    if (size > UINT32_MAX)
        return "a size beyond 32 bits";
    e.size = static_cast<uint32_t>(size);
    e.access = lookup_name_value(access_names, field(r, row::off_access, row::len_access));
    e.valid = 1;
    if (e.level == level::rpmb && e.start % rpmb_block_size != 0)
        return "an RPMB start that is not a whole block";
    // Start 0xFFFF00 is block 0xFFFF, so a count of 1 reaches exactly 0x10000 and passes, while a
    // count of 2 is refused.
    if (e.level == level::rpmb && e.start / rpmb_block_size + uint64_t{e.count} > rpmb_address_blocks)
        return "RPMB blocks beyond the 16-bit block addresses";
    return nullptr;
}

bool overlap(const partition_entry &a, const partition_entry &b)
{
    // Ranges are half-open: 0x100 bytes at 0x100 and a range starting at 0x200 only touch and do
    // not overlap. The sums are 64-bit because start plus size can pass 32 bits.
    return a.start < uint64_t{b.start} + b.size && b.start < uint64_t{a.start} + a.size;
}

// The first pair of entries that cannot stand together, or none.
const char *check_together(const partition_table &t, uint32_t &first, uint32_t &second)
{
    // The loop variables are the caller's, so on a return with a reason they still name the
    // offending pair. After a null return they name no pair.
    for (first = 0; first < t.count; ++first)
        for (second = first + 1; second < t.count; ++second) {
            const partition_entry &a = t.entries[first], &b = t.entries[second];
            // Names must differ across all levels, whereas ranges are compared between RPMB
            // entries alone.
            if (a.name_view() == b.name_view())
                return "one name";
            if (a.level == level::rpmb && b.level == level::rpmb && overlap(a, b))
                return "overlapping RPMB blocks";
        }
    return nullptr;
}

void empty(partition_table &t)
{
    t = partition_table{};
}

}  // namespace

std::string_view partition_entry::name_view() const
{
    return std::string_view(name, strnlen(name, sizeof name));
}

uint8_t lookup_name_value(const name_value *table, std::string_view text)
{
    for (const name_value *n = table; n->name[0] != '\0'; ++n)
        if (text == n->name)
            return n->value;
    return 0xFF;
}

int find_partition_by_name(const partition_table &table, std::string_view name, partition_entry *out)
{
    // The walk covers the whole array and relies on valid, not on count, to pass over unused
    // entries. On a miss *out is left untouched.
    for (const partition_entry &e : table.entries)
        if (e.valid && e.name_view() == name) {
            *out = e;
            return 0;
        }
    return -1;
}

void parse_partition_file(partition_table &table)
{
    empty(table);
    const int opened = sst_partition_parse_file_init();
    if (opened != 0) {
        log_err("parse partition file failed,errno %#x.", static_cast<unsigned>(opened));
        sst_partition_parse_file_free();
        return;
    }
    char r[row::size];
    uint32_t i = 0;
    for (; i < partition_max; ++i) {
        // Clearing the row keeps bytes of a longer previous row from showing behind a shorter one.
        std::memset(r, 0, sizeof r);
        if (sst_partition_polling_file_row(r) <= 0)
            break;
        partition_entry &e = table.entries[i];
        const char *fault = fill_entry(r, static_cast<uint8_t>(i), e);
        // An RPMB row whose block size did not parse still has block_size 0, so it is logged as a
        // wrong block size rather than as a bad number.
        const bool wrong_block_size = e.level == level::rpmb && e.block_size != rpmb_block_size;
        if (wrong_block_size)
            log_err("unexpected rpmb block size %#x.", e.block_size);
        else if (fault)
            log_err("partition row %u cannot be served: %s.", i, fault);
        if (wrong_block_size || fault) {
            // The reader is released on this path too, and emptying the table also drops the rows
            // accepted before this one.
            sst_partition_parse_file_free();
            empty(table);
            return;
        }
    }
    sst_partition_parse_file_free();
    // The count has to be set before check_together, which looks at the first count entries.
    table.count = i;
    uint32_t a = 0, b = 0;
    if (const char *fault = check_together(table, a, b)) {
        // The names are read from the table, so the log line comes before the table is emptied.
        log_err("partitions %s and %s: %s.", table.entries[a].name, table.entries[b].name, fault);
        empty(table);
    }
}

}  // namespace blockstore
