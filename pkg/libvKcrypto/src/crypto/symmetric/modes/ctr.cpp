// CTR (SP 800-38A) with a kept keystream block and position, over a block
// function or over a stream function that handles whole blocks.
#include "crypto/symmetric/modes/block_ops.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/errors.h"
#include "vkcrypto/modes.h"

#include <cstring>

using vkc::modes::increment_be;
using vkc::modes::xor_bytes;

namespace {

constexpr uint32_t kBlock = 16;

bool usable(const uint8_t *in, const uint8_t *out, uint32_t len, const void *key, const uint8_t *counter,
            const uint8_t *keystream, const uint32_t *position, bool has_engine)
{
    if (key == nullptr || counter == nullptr || keystream == nullptr || position == nullptr || !has_engine ||
        *position >= kBlock)
        return false;
    return len == 0 || (in != nullptr && out != nullptr);
}

// Adds n to the 32-bit counter in the last 4 bytes; a wrap to zero carries
// into the upper 96 bits.
void advance_counter32(uint8_t counter[16], uint32_t n)
{
    const uint32_t low = vkbytes::load_be32(counter + 12) + n;
    vkbytes::store_be32(counter + 12, low);
    if (low == 0)
        increment_be(counter, 12);
}

// Uses the rest of the current keystream block; returns the bytes consumed.
uint32_t use_keystream(const uint8_t *in, uint8_t *out, uint32_t len, const uint8_t *keystream, uint32_t *pos)
{
    uint32_t i = 0;
    for (; *pos != 0 && i < len; ++i) {
        out[i] = in[i] ^ keystream[*pos];
        *pos = (*pos + 1) % kBlock;
    }
    return i;
}

}  // namespace

int psCtrCrypt(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t counter[16],
               uint8_t keystream[16], uint32_t *position, psBlockFunction block)
{
    if (!usable(in, out, len, key, counter, keystream, position, block != nullptr))
        return PS_FAILURE;
    uint32_t pos = *position;
    uint32_t i = use_keystream(in, out, len, keystream, &pos);
    for (; len - i >= kBlock; i += kBlock) {
        block(counter, keystream, key);
        increment_be(counter, kBlock);
        xor_bytes(out + i, in + i, keystream, kBlock);
    }
    if (i < len) {
        block(counter, keystream, key);
        increment_be(counter, kBlock);
        pos = len - i;
        xor_bytes(out + i, in + i, keystream, pos);
    }
    *position = pos;
    return 0;
}

int psCtrCryptBulk(const uint8_t *in, uint8_t *out, uint32_t len, const void *key, uint8_t counter[16],
                   uint8_t keystream[16], uint32_t *position, psCtrStreamFunction stream)
{
    if (!usable(in, out, len, key, counter, keystream, position, stream != nullptr))
        return PS_FAILURE;
    uint32_t pos = *position;
    uint32_t i = use_keystream(in, out, len, keystream, &pos);
    while (len - i >= kBlock) {
        // The stream function counts in 32 bits only: stop at a wrap.
        const uint64_t to_wrap = 0x100000000ULL - vkbytes::load_be32(counter + 12);
        uint64_t blocks = (len - i) / kBlock;
        if (blocks > to_wrap)
            blocks = to_wrap;
        const auto n = static_cast<uint32_t>(blocks);
        stream(in + i, out + i, n, key, counter);
        advance_counter32(counter, n);
        i += n * kBlock;
    }
    if (i < len) {
        std::memset(keystream, 0, kBlock);
        stream(keystream, keystream, 1, key, counter);
        advance_counter32(counter, 1);
        pos = len - i;
        xor_bytes(out + i, in + i, keystream, pos);
    }
    *position = pos;
    return 0;
}
