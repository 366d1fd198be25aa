// XTS (IEEE 1619): one-shot data units and the streaming form, with
// ciphertext stealing for a partial last unit.
#include "crypto/symmetric/modes/block_ops.h"
#include "vkcrypto/core.h"
#include "vkcrypto/errors.h"
#include "vkcrypto/modes.h"

#include <cstring>

using vkc::modes::xor_bytes;

namespace {

constexpr uint32_t kUnit = 16;

// T = T * x in GF(2^128) on the little-endian value, reduced by 0x87.
void next_tweak(uint8_t t[16])
{
    const uint8_t carry = t[15] >> 7;
    for (int i = 15; i > 0; --i)
        t[i] = static_cast<uint8_t>((t[i] << 1) | (t[i - 1] >> 7));
    t[0] = static_cast<uint8_t>((t[0] << 1) ^ (carry ? 0x87 : 0x00));
}

// out = block(in XOR t) XOR t; work is the caller's scratch block.
void unit(const psXtsState *s, const uint8_t *in, uint8_t *out, const uint8_t *t, uint8_t *work)
{
    xor_bytes(work, in, t, kUnit);
    s->data_block(work, work, s->data_key);
    xor_bytes(out, work, t, kUnit);
}

void whole_units(psXtsState *s, const uint8_t *in, uint8_t *out, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        unit(s, in + i * kUnit, out + i * kUnit, s->tweak, s->scratch);
        next_tweak(s->tweak);
    }
}

// len >= 16 bytes; a partial last unit of r bytes steals from the unit before.
void final_units(psXtsState *s, const uint8_t *in, uint8_t *out, uint32_t len, int encrypt)
{
    const uint32_t r = len % kUnit;
    if (r == 0) {
        whole_units(s, in, out, len / kUnit);
        return;
    }
    // Units before the last full one; the last full one and the partial rest
    // are processed together below.
    const uint32_t before = len / kUnit - 1;
    whole_units(s, in, out, before);
    const uint32_t last = before * kUnit;
    uint8_t full[kUnit];
    uint8_t part[kUnit];
    std::memcpy(full, in + last, kUnit);
    std::memcpy(part, in + last + kUnit, r);
    uint8_t tweak_next[kUnit];
    std::memcpy(tweak_next, s->tweak, kUnit);
    next_tweak(tweak_next);
    // Encryption: the full unit with the current tweak, the rebuilt unit with
    // the next. Decryption takes them the other way round.
    const uint8_t *first_tweak = encrypt ? s->tweak : tweak_next;
    const uint8_t *second_tweak = encrypt ? tweak_next : s->tweak;
    uint8_t mixed[kUnit];
    unit(s, full, mixed, first_tweak, s->scratch);
    // The partial output is the head of that unit; its tail completes the partial input.
    std::memcpy(out + last + kUnit, mixed, r);
    std::memcpy(mixed, part, r);
    unit(s, mixed, out + last, second_tweak, s->scratch);
    std::memcpy(s->tweak, tweak_next, kUnit);
    next_tweak(s->tweak);
    memset_s(mixed, sizeof mixed, 0, sizeof mixed);
    memset_s(part, sizeof part, 0, sizeof part);
    memset_s(full, sizeof full, 0, sizeof full);
}

bool ready(const psXtsState *s)
{
    return s != nullptr && s->data_block != nullptr;
}

}  // namespace

void psXtsInit(psXtsState *state, const uint8_t iv[16], const void *data_key, const void *tweak_key,
               psBlockFunction tweak_block)
{
    std::memset(state, 0, sizeof *state);
    state->data_key = data_key;
    state->tweak_key = tweak_key;
    state->tweak_block = tweak_block;
    tweak_block(iv, state->tweak, tweak_key);
}

int psXtsUpdate(psXtsState *state, const uint8_t *in, uint8_t *out, uint32_t len)
{
    if (!ready(state) || len % kUnit != 0)
        return PS_FAILURE;
    whole_units(state, in, out, len / kUnit);
    return 0;
}

int psXtsFinal(psXtsState *state, const uint8_t *in, uint8_t *out, uint32_t len, int encrypt)
{
    if (!ready(state) || len < kUnit)
        return PS_FAILURE;
    final_units(state, in, out, len, encrypt);
    return 0;
}

int psXtsCrypt(const psXtsKeyPair *keys, const uint8_t iv[16], const uint8_t *in, uint8_t *out, uint32_t len,
               int encrypt)
{
    if (len < kUnit)
        return PS_FAILURE;
    psXtsState state;
    psXtsInit(&state, iv, keys->data_key, keys->tweak_key, keys->tweak_block);
    state.data_block = keys->data_block;
    const int rc = psXtsFinal(&state, in, out, len, encrypt);
    memset_s(&state, sizeof state, 0, sizeof state);
    return rc;
}
