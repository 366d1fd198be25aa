// A message as a stream over the 252-byte register area: a get side (the
// message received) and a put side (the message to send). Gets past the end
// read 0; puts past the room left are dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/ipc.h"

namespace plat {

class Msg_stream {
public:
    static constexpr unsigned area_bytes = Msgtag::max_words * 4;

    // Get side. The tag claims only the words and items received.
    Msgtag tag() const { return in_tag_; }
    int label() const { return in_tag_.label(); }
    unsigned get_pos() const { return get_pos_; }
    // Bytes received beyond the get position.
    unsigned get_left() const;
    uint8_t get_u8();
    uint32_t get_u32();   // aligned to 4
    uint64_t get_u64();   // two words, low first
    uint32_t get_le32();  // 4 bytes little-endian at the position, unaligned
    void get_bytes(void *dst, size_t n);
    void skip(size_t n);
    // Length-prefixed buffer: an aligned u32 length, then that many bytes.
    // Copies min(length, max) bytes into dst and returns the length as sent.
    uint32_t get_string(void *dst, size_t max);
    // Items received: the slot each landed in (invalid if none) and its rights.
    unsigned items() const { return in_tag_.items(); }
    Cap item_cap(unsigned i) const;
    uint32_t item_rights(unsigned i) const;

    // Put side.
    unsigned put_pos() const { return put_pos_; }
    void reset_put();
    void put_u8(uint8_t v);
    void put_u32(uint32_t v);
    void put_u64(uint64_t v);
    void put_le32(uint32_t v);
    void put_bytes(const void *src, size_t n);
    void put_string(const void *src, uint32_t n);
    // Appends a capability item if it still fits (an item takes two words).
    bool put_cap(Cap cap, uint32_t rights_and_flags);
    Msgtag out_tag(int label) const;

    // Client use: sends the put side (receive windows from the UTCB); the reply
    // becomes the get side and the put side is emptied.
    Msgtag call(Cap dest, int label, Timeouts t = {});

    // Moves between the stream and message registers.
    void load(Msgtag tag, const uint32_t *mr);
    void store(uint32_t *mr) const;

private:
    struct Item {
        uint32_t word0;
        Cap cap;
    };
    static constexpr unsigned max_items = Msgtag::max_words / Msgtag::item_words;
    unsigned room() const { return area_bytes - out_items_ * Msgtag::item_words * 4; }
    void put_raw(const uint8_t *src, size_t n);
    void align_put();
    void align_get();

    Msgtag in_tag_;
    std::array<uint8_t, area_bytes> in_{};
    unsigned in_len_ = 0;
    unsigned get_pos_ = 0;
    std::array<Item, max_items> in_items_{};

    std::array<uint8_t, area_bytes> out_{};
    unsigned put_pos_ = 0;
    std::array<Item, max_items> out_item_list_{};
    unsigned out_items_ = 0;
};

}  // namespace plat
