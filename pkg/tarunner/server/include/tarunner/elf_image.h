// A TA image as the loader reads it: the ELF header check and the manifest
// walk over the image's auxiliary segments. Only the header page (the ELF
// header and the program header table) and the auxiliary segments are read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "tarunner/ta_manifest.h"

namespace VraLoader {

inline constexpr uint64_t header_page_size = 4096;

// Bytes 0-5 and the machine: 0x7F, 'E' or 'F', 'L', 'E' or 'F', then this
// platform's class, little-endian, and its machine.
bool is_platform_elf(std::span<const uint8_t> page);

struct Image_segment {
    uint64_t offset;
    uint64_t size;
};

// The auxiliary segments with bytes, in program header order; none when the
// program header table does not lie inside the page or its entries are too
// short to hold a program header.
std::optional<std::vector<Image_segment>> aux_segments(std::span<const uint8_t> page);

// Hands the bytes [offset, offset + size) of the image to `use`.
using Segment_reader = std::function<void(uint64_t offset, uint64_t size,
                                          const std::function<void(std::span<const uint8_t>)> &use)>;

// The last manifest element of all auxiliary segments that lie inside the
// image (all zero when there is none) from an image whose header page
// passed is_platform_elf and aux_segments. Within a segment the walk ends at
// an element of type 0 or one whose length is below 8 or reaches past the
// segment; an element shorter than a manifest is taken zero-filled.
Manifest_bytes read_manifest(const std::vector<Image_segment> &segments, uint64_t image_size,
                             const Segment_reader &read);

}  // namespace VraLoader
