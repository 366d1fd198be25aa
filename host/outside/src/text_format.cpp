/*
 * Splits configuration text into numbered lines of words and turns single words into numbers,
 * bytes or checked names. The converters accept a word as a whole or return nothing, so trailing
 * characters are an error and not ignored. Nothing here keeps state between calls.
 */
#include "outside/text_format.h"

#include <cctype>
#include <charconv>

namespace outside {

std::vector<Text_line> split_lines(std::string_view text)
{
    std::vector<Text_line> lines;
    unsigned number = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counted before blank and comment lines are dropped, so the numbers in error messages
        // match the file.
        ++number;
        // Without a '#', find gives npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        Text_line l{number, {}};
        size_t pos = 0;
        while (pos < line.size()) {
            // Taking '\r' as a separator lets files with CRLF line ends parse the same.
            pos = line.find_first_not_of(" \t\r", pos);
            if (pos == std::string_view::npos)
                break;
            size_t stop = line.find_first_of(" \t\r", pos);
            if (stop == std::string_view::npos)
                stop = line.size();
            l.words.emplace_back(line.substr(pos, stop - pos));
            pos = stop;
        }
        if (!l.words.empty())
            lines.push_back(std::move(l));
    }
    return lines;
}

// "0x10" gives 16 and "010" gives 10, as a leading zero does not mean octal. A sign or a value
// beyond 64 bits gives none.
std::optional<uint64_t> parse_number(std::string_view word)
{
    int base = 10;
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word.remove_prefix(2);
    }
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, base);
    if (word.empty() || ec != std::errc{} || end != word.data() + word.size())
        return std::nullopt;
    return v;
}

// Decimal with an optional minus; "+5" and "0x10" are refused.
std::optional<int64_t> parse_signed(std::string_view word)
{
    int64_t v = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v, 10);
    if (word.empty() || ec != std::errc{} || end != word.data() + word.size())
        return std::nullopt;
    return v;
}

// Two digits make a byte, so "0aff" gives 0x0a, 0xff. An empty word gives an empty vector, not
// none.
std::optional<std::vector<uint8_t>> parse_hex_bytes(std::string_view word)
{
    if (word.size() % 2)
        return std::nullopt;
    std::vector<uint8_t> bytes(word.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto [end, ec] = std::from_chars(word.data() + 2 * i, word.data() + 2 * i + 2, bytes[i], 16);
        // A pair such as "1g" converts its first digit without an error; the end check refuses it.
        if (ec != std::errc{} || end != word.data() + 2 * i + 2)
            return std::nullopt;
    }
    return bytes;
}

bool is_simple_name(std::string_view name)
{
    // Refusing a leading dot also rules out "." and "..".
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

std::string line_error(unsigned number, std::string_view what)
{
    return "line " + std::to_string(number) + ": " + std::string(what);
}

}  // namespace outside
