/*
 * Packs values into a message and unpacks them again, as little-endian bytes with capability items
 * behind the data. Writes gather in the output buffer until store lays them in the message
 * registers; load does the reverse and rewinds the read position. call runs store, the IPC and
 * load in that order, then clears the output for the next request. Reads past the end of the input
 * give zeros.
 */
#include "platform/msg_stream.h"

#include <algorithm>
#include <cstring>

#include "vkbytes/byte_order.h"

namespace plat {

void Msg_stream::align_get()
{
    // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
    get_pos_ = (get_pos_ + 3) & ~3u;
}

uint8_t Msg_stream::get_u8()
{
    uint8_t v;
    get_bytes(&v, 1);
    return v;
}

uint32_t Msg_stream::get_le32()
{
    uint8_t b[4];
    get_bytes(b, 4);
    return vkbytes::load_le32(b);
}

uint32_t Msg_stream::get_u32()
{
    align_get();
    return get_le32();
}

uint64_t Msg_stream::get_u64()
{
    // The low word is read in its own statement, because the order of two reads within one
    // expression would be unspecified.
    uint64_t lo = get_u32();
    return lo | uint64_t{get_u32()} << 32;
}

void Msg_stream::get_bytes(void *dst, size_t n)
{
    auto *d = static_cast<uint8_t *>(dst);
    for (size_t i = 0; i < n; ++i) {
        size_t p = get_pos_ + i;
        d[i] = p < in_len_ ? in_[p] : 0;
    }
    skip(n);
}

unsigned Msg_stream::get_left() const
{
    return get_pos_ < in_len_ ? in_len_ - get_pos_ : 0;
}

void Msg_stream::skip(size_t n)
{
    get_pos_ = static_cast<unsigned>(std::min<size_t>(get_pos_ + n, area_bytes + 1));
}

uint32_t Msg_stream::get_string(void *dst, size_t max)
{
    uint32_t len = get_u32();
    size_t n = std::min<size_t>(len, max);
    get_bytes(dst, n);
    // Steps over what did not fit, so the next read starts behind the whole string: a length of 10
    // with max 4 copies 4 bytes and skips 6. The caller sees the cut by a result above max.
    skip(len - n);
    return len;
}

Cap Msg_stream::item_cap(unsigned i) const
{
    return i < items() ? in_items_[i].cap : invalid_cap;
}

uint32_t Msg_stream::item_rights(unsigned i) const
{
    return i < items() ? in_items_[i].word0 : 0;
}

void Msg_stream::reset_put()
{
    out_.fill(0);
    put_pos_ = 0;
    out_items_ = 0;
}

void Msg_stream::put_raw(const uint8_t *src, size_t n)
{
    // Bytes past room() are dropped but still counted, so put_pos_ shows that the message overran.
    for (size_t i = 0; i < n; ++i, ++put_pos_)
        if (put_pos_ < room())
            out_[put_pos_] = src[i];
    put_pos_ = std::min(put_pos_, area_bytes + 1);
}

void Msg_stream::align_put()
{
    static const uint8_t zeros[3] = {};
    put_raw(zeros, (4 - put_pos_ % 4) % 4);
}

void Msg_stream::put_u8(uint8_t v)
{
    put_raw(&v, 1);
}

void Msg_stream::put_le32(uint32_t v)
{
    uint8_t b[4];
    vkbytes::store_le32(b, v);
    put_raw(b, 4);
}

void Msg_stream::put_u32(uint32_t v)
{
    align_put();
    put_le32(v);
}

void Msg_stream::put_u64(uint64_t v)
{
    put_u32(static_cast<uint32_t>(v));
    put_u32(static_cast<uint32_t>(v >> 32));
}

void Msg_stream::put_bytes(const void *src, size_t n)
{
    put_raw(static_cast<const uint8_t *>(src), n);
}

void Msg_stream::put_string(const void *src, uint32_t n)
{
    put_u32(n);
    put_bytes(src, n);
}

bool Msg_stream::put_cap(Cap cap, uint32_t rights_and_flags)
{
    // Data takes whole words, so 10 bytes count as 3. The item is refused if data and items
    // together would pass max_words.
    unsigned data_words = (std::min(put_pos_, room()) + 3) / 4;
    if (out_items_ == max_items || data_words + (out_items_ + 1) * Msgtag::item_words > Msgtag::max_words)
        return false;
    out_item_list_[out_items_++] = {rights_and_flags, cap};
    return true;
}

Msgtag Msg_stream::out_tag(int label) const
{
    return Msgtag(label, (std::min(put_pos_, room()) + 3) / 4, out_items_);
}

void Msg_stream::load(Msgtag tag, const uint32_t *mr)
{
    if (tag.has_error())
        tag = Msgtag();
    // The tag kept claims no more words and items than the registers hold.
    const unsigned words = std::min(tag.words(), Msgtag::max_words);
    in_.fill(0);
    for (unsigned i = 0; i < words; ++i)
        vkbytes::store_le32(in_.data() + 4 * i, mr[i]);
    in_len_ = words * 4;
    get_pos_ = 0;
    const uint32_t *p = mr + words;
    unsigned items = 0;
    // Items are word pairs behind the data, so item k is taken only if its second word, words + 2k
    // + 1, still lies in the registers. The kept tag counts just the items loaded.
    for (; items < tag.items() && items < max_items && words + 2 * items + 1 < Msgtag::max_words; ++items)
        in_items_[items] = {p[2 * items], Cap(p[2 * items + 1])};
    in_tag_ = Msgtag(tag.label(), words, items);
}

void Msg_stream::store(uint32_t *mr) const
{
    Msgtag t = out_tag(0);
    for (unsigned i = 0; i < t.words(); ++i)
        mr[i] = vkbytes::load_le32(out_.data() + 4 * i);
    uint32_t *p = mr + t.words();
    for (unsigned i = 0; i < out_items_; ++i) {
        p[2 * i] = out_item_list_[i].word0;
        p[2 * i + 1] = out_item_list_[i].cap.raw();
    }
}

Msgtag Msg_stream::call(Cap dest, int label, Timeouts t)
{
    Utcb &u = utcb();
    store(u.mr);
    Msgtag r = plat::call(dest, out_tag(label), t);
    load(r, u.mr);
    reset_put();
    return r;
}

}  // namespace plat
