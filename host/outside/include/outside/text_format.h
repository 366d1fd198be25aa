// The line format of the host's text files (the board's configuration and
// start description, the storage partition file): one entry per line, words
// separated by blanks, '#' starts a comment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace outside {

struct Text_line {
    unsigned number;  // from 1
    std::vector<std::string> words;
};

// The lines of text that hold at least one word.
std::vector<Text_line> split_lines(std::string_view text);

// A whole word as an unsigned number: decimal, or hexadecimal after "0x".
std::optional<uint64_t> parse_number(std::string_view word);

// A whole word as a signed decimal number (a leading '-' allowed).
std::optional<int64_t> parse_signed(std::string_view word);

// A whole word of hexadecimal digit pairs.
std::optional<std::vector<uint8_t>> parse_hex_bytes(std::string_view word);

// A name of letters, digits, '_', '-' and '.' that does not begin with '.'
// (program names, gate names: safe as a file name and in a message).
bool is_simple_name(std::string_view name);

// "line N: what".
std::string line_error(unsigned number, std::string_view what);

}  // namespace outside
