/*
 * Turns a dashed UUID into its fields, first byte highest: "ba37cfb1-d8bf-..." gives time_low
 * 0xba37cfb1 and time_mid 0xd8bf.
 */
#include "uuid_text.h"

#include "outside/text_format.h"

namespace board {

std::optional<Tee_uuid> parse_uuid(std::string_view text)
{
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
        return std::nullopt;
    std::string digits;
    for (char c : text)
        if (c != '-')
            digits += c;
    // A dash beyond the four required ones leaves at most 31 digits, too few for the 16 bytes that
    // the indexing below needs.
    auto b = outside::parse_hex_bytes(digits);
    if (!b || b->size() != 16)
        return std::nullopt;
    const auto &v = *b;
    Tee_uuid u;
    u.time_low = uint32_t{v[0]} << 24 | uint32_t{v[1]} << 16 | uint32_t{v[2]} << 8 | v[3];
    u.time_mid = static_cast<uint16_t>(v[4] << 8 | v[5]);
    u.time_hi_and_version = static_cast<uint16_t>(v[6] << 8 | v[7]);
    std::copy(v.begin() + 8, v.end(), u.clock_seq_and_node.begin());
    return u;
}

}  // namespace board
