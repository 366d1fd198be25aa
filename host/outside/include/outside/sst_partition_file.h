// The partition configuration reader: the storage server's partitions, one
// row each, from the text file "sst.partition_for_hyp_face" of the read-only
// file set "rom/".
//
// The file has one partition per line, six words, '#' starting a comment:
//
//   <name> <type> <block size> <start> <count> <access>
//
// name: up to 31 letters, digits, '_', '-', '.' (not first); type: up to 11
// characters ("rpmb", "vfs"); block size, start (a byte offset) and count:
// hexadecimal digits, an optional "0x" before them, at most 15; access: up to
// 7 characters ("ro", "rw"). The reader checks the syntax; what the values
// mean is the server's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace outside::partition_row {

// A row: NUL-padded text fields at fixed offsets.
inline constexpr size_t size = 100;
inline constexpr size_t off_name = 0, len_name = 32;
inline constexpr size_t off_type = 32, len_type = 12;
inline constexpr size_t off_block_size = 44, len_block_size = 16;
inline constexpr size_t off_start = 60, len_start = 16;
inline constexpr size_t off_count = 76, len_count = 16;
inline constexpr size_t off_access = 92, len_access = 8;

}  // namespace outside::partition_row

namespace outside {

inline constexpr const char *partition_file_name = "sst.partition_for_hyp_face";

using Partition_row = std::array<char, partition_row::size>;

// The rows of a partition file's text; none with error set to
// "line N: what" for the first line that breaks the syntax.
std::optional<std::vector<Partition_row>> parse_partition_text(std::string_view text, std::string &error);

}  // namespace outside

extern "C" {

// Reads and checks the whole file. 0 when its rows are ready; -2 when there
// is no file, -22 when a line breaks the syntax (the line is named on
// standard output).
int sst_partition_parse_file_init(void);
// Copies the next row into row (100 bytes): 1, or 0 after the last row.
int sst_partition_polling_file_row(char *row);
// Drops the rows.
void sst_partition_parse_file_free(void);
}
