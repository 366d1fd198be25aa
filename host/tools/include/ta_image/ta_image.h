// Turning a TA's shared object into a TA image: the manifest goes into the
// room the TA kit reserves (a note named "VKTA" in a program header of its
// own), whose program header then becomes the platform's auxiliary segment.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tarunner/ta_manifest.h"

namespace ta_image {

// The room of a shared object: its program header's position in the file
// and the segment's bytes.
struct Room {
    uint64_t phdr_at;
    uint64_t offset;
    uint64_t size;
};

std::optional<Room> find_room(std::span<const uint8_t> object);

// One manifest element (type 0xE0, length 72) for m.
std::vector<uint8_t> manifest_element(VraLoader::ta_manifest m);

// Writes the elements into the room (the rest of it zero, so the walk ends
// after them) and turns its program header into the auxiliary segment.
// False when they do not fit.
bool write_segment(std::vector<uint8_t> &image, const Room &room, std::span<const uint8_t> elements);

// The image of the object with the one manifest m; none without a room.
std::optional<std::vector<uint8_t>> make_image(std::span<const uint8_t> object,
                                               const VraLoader::ta_manifest &m);

}  // namespace ta_image
