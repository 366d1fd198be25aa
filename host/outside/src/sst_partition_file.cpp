/*
 * Loads the partition table from a rom text file and hands it to C callers one fixed-size row at a
 * time. The init call reads and parses the whole file, each polling call copies out the next row,
 * and the free call drops what is left. All three share one Reader and take its lock, so rows
 * parsed by one caller can be consumed by another. Polling without a successful init finds no
 * rows.
 */
#include "outside/sst_partition_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "outside/text_format.h"
#include "platform/rom_file.h"

namespace outside {
namespace {

constexpr size_t words_per_row = 6;
// Number words skip the room check in parse_partition_text, so this limit is what bounds their
// copy. With the terminating NUL, a number field needs room for 16 bytes.
constexpr size_t max_hex_digits = 15;

struct Field {
    const char *what;
    size_t offset;
    size_t room;  // the field's bytes, one of them the terminating NUL
};

// The order is the order of the words on a line; is_number_field relies on the same indices.
constexpr Field fields[words_per_row] = {
    {"name", partition_row::off_name, partition_row::len_name},
    {"type", partition_row::off_type, partition_row::len_type},
    {"block size", partition_row::off_block_size, partition_row::len_block_size},
    {"start", partition_row::off_start, partition_row::len_start},
    {"count", partition_row::off_count, partition_row::len_count},
    {"access", partition_row::off_access, partition_row::len_access},
};

bool is_number_field(size_t i)
{
    return i >= 2 && i <= 4;
}

// The digits of a hexadecimal word ("0x" dropped), or none.
std::optional<std::string_view> hex_digits(std::string_view w)
{
    // A bare "0x" keeps its prefix because of the size test and then fails on the 'x', which is no
    // hexadecimal digit.
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X'))
        w.remove_prefix(2);
    if (w.empty() || w.size() > max_hex_digits ||
        !std::all_of(w.begin(), w.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    return w;
}

// The reader's rows between init and free.
struct Reader {
    std::mutex lock;
    std::vector<Partition_row> rows;
    size_t next = 0;
};

Reader &reader()
{
    static Reader r;
    return r;
}

}  // namespace

// All or nothing: the first bad line sets error and discards the rows before it. Text with nothing
// but blank lines and comments gives an empty table, not an error.
std::optional<std::vector<Partition_row>> parse_partition_text(std::string_view text, std::string &error)
{
    std::vector<Partition_row> rows;
    for (const Text_line &line : split_lines(text)) {
        if (line.words.size() != words_per_row) {
            error = line_error(line.number, "a partition takes six words: name, type, block size, start, "
                                            "count, access");
            return std::nullopt;
        }
        Partition_row &row = rows.emplace_back();
        // The copy below writes no terminator; the zero bytes left here end each field.
        row.fill('\0');
        for (size_t i = 0; i < words_per_row; ++i) {
            std::string_view w = line.words[i];
            const Field &f = fields[i];
            if (is_number_field(i)) {
                const auto digits = hex_digits(w);
                if (!digits) {
                    error = line_error(line.number, std::string(f.what) + " '" + line.words[i] +
                                                        "' is not a hexadecimal number of at most 15 digits");
                    return std::nullopt;
                }
                // The digits stay text, without prefix: "0x1F" is stored as "1F".
                w = *digits;
            } else if (w.size() >= f.room || (i == 0 && !is_simple_name(w))) {
                error = line_error(line.number, std::string("bad ") + f.what + " '" + line.words[i] + "'");
                return std::nullopt;
            }
            std::copy(w.begin(), w.end(), row.begin() + static_cast<std::ptrdiff_t>(f.offset));
        }
    }
    return rows;
}

}  // namespace outside

using namespace outside;

extern "C" int sst_partition_parse_file_init(void)
{
    Reader &r = reader();
    std::lock_guard g(r.lock);
    // Emptied before the file is read, so after a failed init polling returns 0 instead of rows
    // from an earlier load.
    r.rows.clear();
    r.next = 0;
    const auto bytes = plat::rom_read_file(partition_file_name);
    if (!bytes) {
        std::printf("sst partition file: no rom/%s\n", partition_file_name);
        return -2;
    }
    std::string error;
    auto rows = parse_partition_text(
        std::string_view(reinterpret_cast<const char *>(bytes->data()), bytes->size()), error);
    if (!rows) {
        std::printf("sst partition file %s: %s\n", partition_file_name, error.c_str());
        return -22;
    }
    r.rows = std::move(*rows);
    return 0;
}

// Returns 1 with a row copied, or 0 at the end of the table. The caller's buffer must hold
// partition_row::size bytes. A null row returns 0 without using up an entry.
extern "C" int sst_partition_polling_file_row(char *row)
{
    Reader &r = reader();
    std::lock_guard g(r.lock);
    if (row == nullptr || r.next >= r.rows.size())
        return 0;
    std::memcpy(row, r.rows[r.next++].data(), partition_row::size);
    return 1;
}

extern "C" void sst_partition_parse_file_free(void)
{
    Reader &r = reader();
    std::lock_guard g(r.lock);
    r.rows.clear();
    r.next = 0;
}
