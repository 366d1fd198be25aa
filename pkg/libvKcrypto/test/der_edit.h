// A small DER tree for tests that build malformed or altered certificates
// and keys: parse an encoding, change elements, encode it again.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vktest {

// One element of the tree. Bit 0x20 of the tag decides which member counts: kids when it is set,
// value when it is clear. Changing that bit without moving the content loses the content on
// encoding.
struct Tlv {
    unsigned char tag = 0;
    std::vector<unsigned char> value;  // content of a primitive element
    std::vector<Tlv> kids;             // elements of a constructed one

    bool constructed() const { return (tag & 0x20) != 0; }
};

// Reads the element at pos into out and returns the position just after it, which is where the
// caller finds the next sibling. Kids are appended, so out should be a fresh Tlv.
inline size_t parse_tlv(const std::vector<unsigned char> &der, size_t pos, size_t end, Tlv *out)
{
    if (pos + 2 > end) {
        ADD_FAILURE() << "truncated DER";
        return end;
    }
    out->tag = der[pos++];
    size_t len = der[pos++];
    // In the long form the low seven bits give the number of length bytes, most significant first:
    // 82 01 2C yields 0x012C, or 300.
    if (len & 0x80) {
        size_t bytes = len & 0x7F;
        len = 0;
        while (bytes-- > 0)
            len = (len << 8) | der[pos++];
    }
    const size_t contentEnd = pos + len;
    if (out->constructed()) {
        while (pos < contentEnd) {
            out->kids.emplace_back();
            // The reference to the new kid stays valid during the recursion, which grows the kid's
            // own vector and not this one.
            pos = parse_tlv(der, pos, contentEnd, &out->kids.back());
        }
    } else {
        out->value.assign(der.begin() + static_cast<long>(pos), der.begin() + static_cast<long>(contentEnd));
    }
    return contentEnd;
}

// Returns the first element of the buffer; bytes that follow it do not enter the tree.
inline Tlv parse_der(const std::vector<unsigned char> &der)
{
    Tlv root;
    parse_tlv(der, 0, der.size(), &root);
    return root;
}

// Picks the shortest form for lengths up to 65535: 100 becomes 64, 200 becomes 81 C8, and 300
// becomes 82 01 2C.
inline void put_length(std::vector<unsigned char> &out, size_t len)
{
    if (len < 0x80) {
        out.push_back(static_cast<unsigned char>(len));
    } else if (len < 0x100) {
        out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(len));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<unsigned char>(len >> 8));
        out.push_back(static_cast<unsigned char>(len));
    }
}

// Lengths are computed from the content, innermost elements first, so after an edit deep in the
// tree the enclosing lengths come out right without further work.
inline std::vector<unsigned char> encode(const Tlv &t)
{
    std::vector<unsigned char> content = t.value;
    if (t.constructed()) {
        content.clear();
        for (const Tlv &kid : t.kids) {
            const std::vector<unsigned char> k = encode(kid);
            content.insert(content.end(), k.begin(), k.end());
        }
    }
    std::vector<unsigned char> out{t.tag};
    put_length(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Tlv primitive(unsigned char tag, std::vector<unsigned char> value)
{
    Tlv t;
    t.tag = tag;
    t.value = std::move(value);
    return t;
}

inline Tlv constructed(unsigned char tag, std::vector<Tlv> kids)
{
    Tlv t;
    t.tag = tag;
    t.kids = std::move(kids);
    return t;
}

}  // namespace vktest
