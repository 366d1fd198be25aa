// The control area of the secure store: the control block and the four frame
// types it allocates. Every field is little-endian.
#pragma once

#include <cstdint>

// Control block: the first block of the control area.
inline constexpr uint32_t control_magic = 0x52C9486D;
inline constexpr uint32_t control_off_magic = 0;
inline constexpr uint32_t control_type_stride = 28;
inline constexpr uint32_t control_off_count = 4;   // + 28 t: frames of type t in use
inline constexpr uint32_t control_off_bitmap = 8;  // + 28 t: 192 bits, bit i of word i / 32
inline constexpr uint32_t control_bitmap_bits = 192;

enum Frame_type : uint32_t {
    FRAME_NAME = 0,
    FRAME_TA_INFO = 1,
    FRAME_BIND_INFO = 2,
    FRAME_BIND_DATA = 3,
};
inline constexpr uint32_t frame_type_count = 4;

struct Frame_map_row {
    const char *partition;
    uint32_t frame_size;  // 0: frames are whole runs of blocks
    uint32_t max_frames;
    uint32_t blocks;
    uint32_t frames_per_block;  // 0 for runs
    uint32_t blocks_per_frame;  // 0 for frames inside a block
};
extern const Frame_map_row frame_map[frame_type_count];

// Name entry (type 0, 128 bytes): kind, own index, a NUL-terminated text.
inline constexpr uint32_t name_off_kind = 0;
inline constexpr uint32_t name_off_index = 1;
inline constexpr uint32_t name_off_text = 3;
inline constexpr uint32_t name_text_max = 124;
inline constexpr uint8_t name_kind_ta = 1;

// TA info entry (type 1, 64 bytes).
inline constexpr uint32_t tainfo_off_uuid = 0;
inline constexpr uint32_t tainfo_off_name = 16;
inline constexpr uint32_t tainfo_off_counter = 18;
inline constexpr uint32_t tainfo_off_flag = 22;
inline constexpr uint32_t tainfo_off_bind = 23;  // + 2 s for slot s
inline constexpr uint32_t tainfo_off_reserved = 27;
inline constexpr uint32_t tainfo_reserved_size = 24;
inline constexpr uint32_t tainfo_bind_slots = 2;

// Bind info entry (type 2, 64 bytes).
inline constexpr uint32_t bind_off_index = 0;
inline constexpr uint32_t bind_off_kind = 2;
inline constexpr uint32_t bind_off_data = 3;
inline constexpr uint32_t bind_off_blocks = 7;
inline constexpr uint32_t bind_off_length = 9;
inline constexpr uint8_t bind_kind_data = 2;

// Bind data: runs of 4 blocks.
inline constexpr uint32_t bind_data_blocks = 4;
inline constexpr uint32_t bind_data_size = 1024;

// "No entry" in an index field.
inline constexpr uint16_t no_index = 0xFFFF;
