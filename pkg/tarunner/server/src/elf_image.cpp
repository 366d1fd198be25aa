/*
 * Finds the manifest inside a TA's ELF image. is_platform_elf tests the header, aux_segments lists
 * the file ranges of the auxiliary segments, and read_manifest has the caller's reader supply each
 * range to walk_segment, which copies out the manifest element. Offsets, counts and lengths come
 * from the image, so they are checked against the octets at hand before use.
 */
#include "tarunner/elf_image.h"

#include <algorithm>
#include <cstring>

#include "platform/elf_layout.h"
#include "vkbytes/byte_order.h"

namespace VraLoader {
namespace {

namespace elf = plat::elf;

constexpr unsigned e_machine_at = 18;
constexpr unsigned element_header = 8;

uint64_t load_word(const uint8_t *p, unsigned width)
{
    return width == 8 ? vkbytes::load_le64(p) : vkbytes::load_le32(p);
}

// Walks the elements of one segment into buf.
void walk_segment(std::span<const uint8_t> seg, Manifest_bytes &buf)
{
    for (size_t pos = 0; seg.size() - pos >= element_header;) {
        uint32_t type = vkbytes::load_le32(&seg[pos]);
        uint32_t length = vkbytes::load_le32(&seg[pos + 4]);
        // A length below the header's 8 octets ends the walk, as 0 would never advance pos. One
        // beyond the rest ends it too, which keeps seg.size() - pos from wrapping.
        if (type == 0 || length < element_header || length > seg.size() - pos)
            return;
        if (type == manifest_element_type) {
            // Cleared first, so a short element leaves nothing of an earlier, longer one behind:
            // the last match wins. The copy includes the element's own header.
            buf.fill(0);
            std::memcpy(buf.data(), &seg[pos], std::min<size_t>(length, manifest_size));
        }
        pos += length;
    }
}

}  // namespace

bool is_platform_elf(std::span<const uint8_t> page)
{
    if (page.size() < e_machine_at + 2)
        return false;
    const uint8_t *e = page.data();
    return e[0] == 0x7F && (e[1] == 'E' || e[1] == 'F') && e[2] == 'L' && (e[3] == 'E' || e[3] == 'F') &&
           e[4] == elf::platform_class && e[5] == elf::platform_data &&
           vkbytes::load_le16(e + e_machine_at) == elf::platform_machine;
}

std::optional<std::vector<Image_segment>> aux_segments(std::span<const uint8_t> page)
{
    const elf::Layout &l = elf::platform_layout;
    if (page.size() < l.phnum_at + 2)
        return std::nullopt;
    const uint8_t *e = page.data();
    uint64_t phoff = load_word(e + l.phoff_at, l.phoff_width);
    uint64_t entsize = vkbytes::load_le16(e + l.phentsize_at);
    uint64_t count = vkbytes::load_le16(e + l.phnum_at);
    if (count && entsize < l.ph_size)
        return std::nullopt;
    // phoff is compared first so that the subtraction cannot wrap. The whole table must lie in the
    // page: with 4096 octets and phoff 64, 72 entries of 56 octets fit and 73 do not.
    if (phoff > page.size() || count * entsize > page.size() - phoff)
        return std::nullopt;
    std::vector<Image_segment> out;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *ph = e + phoff + i * entsize;
        if (vkbytes::load_le32(ph + l.p_type_at) != elf::pt_aux)
            continue;
        Image_segment s{load_word(ph + l.p_offset_at, l.p_offset_width),
                        load_word(ph + l.p_filesz_at, l.p_filesz_width)};
        if (s.size)
            out.push_back(s);
    }
    return out;
}

Manifest_bytes read_manifest(const std::vector<Image_segment> &segments, uint64_t image_size,
                             const Segment_reader &read)
{
    Manifest_bytes buf{};
    // A segment reaching outside the image is skipped without an error, and if no manifest element
    // turns up the result is all zeros.
    for (const Image_segment &s : segments)
        if (s.offset <= image_size && s.size <= image_size - s.offset)
            read(s.offset, s.size, [&](std::span<const uint8_t> seg) { walk_segment(seg, buf); });
    return buf;
}

}  // namespace VraLoader
