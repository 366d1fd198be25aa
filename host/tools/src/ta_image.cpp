/*
 * Turns a linked shared object into a TA image by putting a manifest where the link left a note as
 * room for it. make_image runs the steps in order: find_room walks the program headers for the
 * note, manifest_element encodes the manifest, and write_segment puts it in the note's place. A
 * Room carries file positions from the search to the write, so it holds only for bytes laid out
 * like the object searched.
 */
#include "ta_image/ta_image.h"

#include <algorithm>
#include <cstring>

#include "platform/elf_layout.h"
#include "tarunner/elf_image.h"
#include "vkbytes/byte_order.h"

namespace ta_image {
namespace {

namespace elf = plat::elf;

constexpr uint32_t pt_note = 4;
constexpr uint8_t room_note[] = {5, 0, 0, 0, 0xEC, 1, 0, 0, 1, 0, 0, 0, 'V', 'K', 'T', 'A', 0};

uint64_t load_word(const uint8_t *p, unsigned width)
{
    return width == 8 ? vkbytes::load_le64(p) : vkbytes::load_le32(p);
}

}  // namespace

std::optional<Room> find_room(std::span<const uint8_t> object)
{
    const elf::Layout &l = elf::platform_layout;
    if (!VraLoader::is_platform_elf(object) || object.size() < l.phnum_at + 2)
        return std::nullopt;
    uint64_t phoff = load_word(&object[l.phoff_at], l.phoff_width);
    uint64_t entsize = object[l.phentsize_at] | object[l.phentsize_at + 1] << 8;
    uint64_t count = object[l.phnum_at] | object[l.phnum_at + 1] << 8;
    // phoff is compared first so that the subtraction cannot wrap. count and entsize come from
    // 16-bit fields, so their product, at most 65535 * 65535, fits in 64 bits.
    if (entsize < l.ph_size || phoff > object.size() || count * entsize > object.size() - phoff)
        return std::nullopt;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t *ph = &object[phoff + i * entsize];
        Room r{phoff + i * entsize, load_word(ph + l.p_offset_at, l.p_offset_width),
               load_word(ph + l.p_filesz_at, l.p_filesz_width)};
        // The minimum size keeps the memcmp below inside the file.
        if (vkbytes::load_le32(ph + l.p_type_at) != pt_note || r.offset > object.size() ||
            r.size > object.size() - r.offset || r.size < sizeof room_note)
            continue;
        if (std::memcmp(&object[r.offset], room_note, sizeof room_note) == 0)
            return r;
    }
    return std::nullopt;
}

std::vector<uint8_t> manifest_element(VraLoader::ta_manifest m)
{
    // Whatever type and length the caller set are replaced in this copy.
    m.type = VraLoader::manifest_element_type;
    m.length = VraLoader::manifest_size;
    auto b = VraLoader::encode_manifest(m);
    return {b.begin(), b.end()};
}

bool write_segment(std::vector<uint8_t> &image, const Room &room, std::span<const uint8_t> elements)
{
    // Tested before the first write, so a refusal leaves image unchanged. Zeroing the whole room
    // then wipes what shorter elements would leave of the note.
    if (elements.size() > room.size || room.offset + room.size > image.size())
        return false;
    std::fill_n(image.begin() + static_cast<long>(room.offset), room.size, 0);
    std::copy(elements.begin(), elements.end(), image.begin() + static_cast<long>(room.offset));
    vkbytes::store_le32(&image[room.phdr_at + elf::platform_layout.p_type_at], elf::pt_aux);
    return true;
}

std::optional<std::vector<uint8_t>> make_image(std::span<const uint8_t> object,
                                               const VraLoader::ta_manifest &m)
{
    auto room = find_room(object);
    if (!room)
        return std::nullopt;
    std::vector<uint8_t> image(object.begin(), object.end());
    if (!write_segment(image, *room, manifest_element(m)))
        return std::nullopt;
    return image;
}

}  // namespace ta_image
