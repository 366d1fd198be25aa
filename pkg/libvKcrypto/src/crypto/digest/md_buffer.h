// Block buffering and final padding shared by the Merkle-Damgard digests
// (MD5, SHA-1, SHA-2): a context with `length` in bits, `state`, `curlen`
// and `buf`, and a compression function over whole blocks.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/endian.h"
#include "vkcrypto/core.h"

namespace vkc {

// Compress is called as compress(state, blocks, block_count).
template <uint32_t Block, class Ctx, class Compress>
void md_update(Ctx &c, const unsigned char *in, uint32_t len, Compress compress)
{
    if (!psAssert(c.curlen < Block))
        return;
    while (len > 0) {
        if (c.curlen == 0 && len >= Block) {
            const uint32_t blocks = len / Block;
            compress(c.state, in, blocks);
            c.length += static_cast<uint64_t>(blocks) * Block * 8;
            in += blocks * Block;
            len -= blocks * Block;
            continue;
        }
        const uint32_t room = Block - c.curlen;
        const uint32_t take = len < room ? len : room;
        std::memcpy(c.buf + c.curlen, in, take);
        c.curlen += take;
        in += take;
        len -= take;
        if (c.curlen == Block) {
            compress(c.state, c.buf, 1);
            c.length += Block * 8;
            c.curlen = 0;
        }
    }
}

// Appends 0x80, zeros and the 64-bit bit length in the last 8 bytes of the
// final block. LengthField is the size of the standard's length field (8, or
// 16 for SHA-384/512, whose upper half stays zero).
template <uint32_t Block, uint32_t LengthField, bool BigEndian, class Ctx, class Compress>
void md_pad(Ctx &c, Compress compress)
{
    c.length += static_cast<uint64_t>(c.curlen) * 8;
    c.buf[c.curlen++] = 0x80;
    if (c.curlen > Block - LengthField) {
        std::memset(c.buf + c.curlen, 0, Block - c.curlen);
        compress(c.state, c.buf, 1);
        c.curlen = 0;
    }
    std::memset(c.buf + c.curlen, 0, Block - 8 - c.curlen);
    if (BigEndian)
        store64_be(c.buf + Block - 8, c.length);
    else
        store64_le(c.buf + Block - 8, c.length);
    compress(c.state, c.buf, 1);
}

} // namespace vkc
