// Init, block buffering and final padding shared by the Merkle-Damgard
// digests (MD5, SHA-1, SHA-2). Member names the digest's context in
// psDigestContext_t (e.g. &psDigestContext_t::md5): one with `length` in
// bits, `state`, `curlen` and `buf`, whose size is the block size. Compress
// is called as compress(state, blocks, block_count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"
#include "vkcrypto/digest.h"

namespace vkc {

// Stores a 32- or 64-bit word in the digest's byte order.
template <bool BigEndian, class Word>
void md_store(unsigned char *p, Word v)
{
    if constexpr (sizeof v == 8)
        BigEndian ? vkbytes::store_be64(p, v) : vkbytes::store_le64(p, v);
    else
        BigEndian ? vkbytes::store_be32(p, v) : vkbytes::store_le32(p, v);
}

template <auto Member, class Word, size_t N>
void md_start(psDigestContext_t *ctx, const Word (&initial)[N])
{
    if (!psAssert(ctx != NULL))
        return;
    auto &c = ctx->*Member;
    static_assert(sizeof c.state == sizeof initial);
    c.length = 0;
    c.curlen = 0;
    for (size_t i = 0; i < N; ++i)
        c.state[i] = initial[i];
}

template <auto Member, class Compress>
void md_update(psDigestContext_t *ctx, const unsigned char *in, uint32_t len, Compress compress)
{
    if (!psAssert(ctx != NULL && (in != NULL || len == 0)))
        return;
    auto &c = ctx->*Member;
    constexpr uint32_t Block = sizeof c.buf;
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

// Refuses a NULL output or a corrupted context (buffered count outside the
// block), leaving the context unchanged. Otherwise appends 0x80, zeros and
// the 64-bit bit length in the last 8 bytes of the final block, writes the
// first `size` bytes of the state as words in the digest's byte order, clears
// the context and returns size. LengthField is the size of the standard's
// length field (8, or 16 for SHA-384/512, whose upper half stays zero).
template <auto Member, uint32_t LengthField, bool BigEndian, class Compress>
int32_t md_final(psDigestContext_t *ctx, unsigned char *out, uint32_t size, Compress compress)
{
    if (!psAssert(ctx != NULL) || out == nullptr)
        return PS_ARG_FAIL;
    auto &c = ctx->*Member;
    constexpr uint32_t Block = sizeof c.buf;
    if (c.curlen >= Block)
        return PS_ARG_FAIL;
    c.length += static_cast<uint64_t>(c.curlen) * 8;
    c.buf[c.curlen++] = 0x80;
    if (c.curlen > Block - LengthField) {
        std::memset(c.buf + c.curlen, 0, Block - c.curlen);
        compress(c.state, c.buf, 1);
        c.curlen = 0;
    }
    std::memset(c.buf + c.curlen, 0, Block - 8 - c.curlen);
    md_store<BigEndian>(c.buf + Block - 8, c.length);
    compress(c.state, c.buf, 1);
    constexpr size_t Word = sizeof c.state[0];
    for (uint32_t i = 0; i < size / Word; ++i)
        md_store<BigEndian>(out + Word * i, c.state[i]);
    memset_s(ctx, sizeof *ctx, 0, sizeof *ctx);
    return static_cast<int32_t>(size);
}

}  // namespace vkc
