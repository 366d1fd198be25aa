// The message tag: protocol label, word count, item count, error flag.
#pragma once

#include <cstdint>

namespace plat {

class Msgtag {
public:
    // 63 words = 252 bytes of message registers; a capability item takes two.
    static constexpr unsigned max_words = 63;
    static constexpr unsigned item_words = 2;

    constexpr Msgtag() = default;
    constexpr Msgtag(int label, unsigned words, unsigned items = 0)
        : raw_((static_cast<uint32_t>(label) << 16) | (words & words_mask) |
               ((items & items_mask) << items_shift))
    {}
    static constexpr Msgtag from_raw(uint32_t raw)
    {
        Msgtag t;
        t.raw_ = raw;
        return t;
    }
    static constexpr Msgtag error() { return from_raw(error_bit); }

    // The label field is 16 bits wide; it reads sign-extended.
    constexpr int label() const { return static_cast<int16_t>(raw_ >> 16); }
    constexpr unsigned words() const { return raw_ & words_mask; }
    constexpr unsigned items() const { return (raw_ >> items_shift) & items_mask; }
    constexpr bool has_error() const { return (raw_ & error_bit) != 0; }
    constexpr uint32_t raw() const { return raw_; }

    // Words plus items fit into the 252-byte area.
    constexpr bool fits() const { return words() + items() * item_words <= max_words; }

private:
    static constexpr uint32_t words_mask = 0x7F;
    static constexpr unsigned items_shift = 7;
    static constexpr uint32_t items_mask = 0x3F;
    static constexpr uint32_t error_bit = 0x8000;
    uint32_t raw_ = 0;
};

}  // namespace plat
