// Class 2: block ciphers in ECB, CBC, CTR, CTS and XTS mode.
#include <cstring>

#include "core/provider_cipher_kind.h"
#include "vkcrypto/core.h"

using namespace vkc::provider;

namespace {

constexpr uint32_t kAesBlock = 16;

bool encrypting(const Cipher_state &s)
{
    // Only 1 counts as encrypting; start refuses directions above 1, so 0 is the decrypting case.
    return s.direction == 1;
}

// Whole blocks in the handle's mode and direction; chaining value, counter,
// keystream position and tweak carry over to the next call.
void crypt_blocks(Cipher_state *s, const Cipher_kind &kind, const uint8_t *in, uint8_t *out, uint32_t len)
{
    const bool enc = encrypting(*s);
    const void *key = cipher_schedule(s, kind);
    const psBlockFunction block = cipher_block_function(kind, enc);
    switch (kind.mode) {
    case Cipher_mode::ecb:
        // The block size picks the chaining routine: 8 bytes for DES and 3DES, 16 for AES and SM4.
        // The function in block does the cipher itself.
        if (kind.block == 8)
            (enc ? psEcbEncrypt64 : psEcbDecrypt64)(in, out, len, key, block);
        else
            (enc ? psEcbEncrypt128 : psEcbDecrypt128)(in, out, len, key, block);
        break;
    case Cipher_mode::cbc:
    case Cipher_mode::cts:
        if (kind.block == 8)
            (enc ? psCbcEncrypt64 : psCbcDecrypt64)(in, out, len, key, s->chain, block);
        else
            (enc ? psCbcEncrypt128 : psCbcDecrypt128)(in, out, len, key, s->chain, block);
        break;
    case Cipher_mode::ctr:
        // CTR decrypts by making the same keystream again, so the encrypt function is passed in
        // both directions and block goes unused here.
        psCtrCrypt(in, out, len, key, s->chain, s->keystream, &s->position, psMaskedAesBlockEncrypt);
        break;
    case Cipher_mode::xts:
        // psXtsInit is handed the encrypt function for either direction, so the data function that
        // fits the handle's direction is set before data goes through.
        s->xts.data_block = block;
        psXtsUpdate(&s->xts, in, out, len);
        break;
    }
}

// A CTR start inside a keystream block: the block of the counter is made and
// its first `offset` bytes count as used.
void skip_keystream(Cipher_state *s, const Cipher_kind &kind, uint32_t offset)
{
    // Crypting zeros yields the raw keystream, which is why scratch is wiped afterwards. The
    // offset is below 16, so it fits. An offset of 5 leaves position at 5, and the first data byte
    // then meets keystream byte 5.
    uint8_t scratch[kAesBlock] = {};
    psCtrCrypt(scratch, scratch, offset, cipher_schedule(s, kind), s->chain, s->keystream, &s->position,
               psMaskedAesBlockEncrypt);
    memset_s(scratch, sizeof scratch, 0, sizeof scratch);
}

// The last data by the tail rules of the mode. 0 or -2.
int crypt_tail(Cipher_state *s, const Cipher_kind &kind, const uint8_t *in, uint8_t *out, uint32_t len)
{
    // Each refusal below comes before any state is touched, so a refused tail leaves the chaining
    // value as it was.
    const bool enc = encrypting(*s);
    switch (kind.mode) {
    case Cipher_mode::ecb:
    case Cipher_mode::cbc:
        // No padding is added: with a 16-byte block, 32 bytes pass and 20 are refused.
        if (len % kind.block != 0)
            return VK_PF_CP_REFUSED;
        break;
    case Cipher_mode::ctr:
        break;
    case Cipher_mode::cts: {
        // CS3: the last two cipher blocks always swapped, so two blocks' worth is the least.
        if (len <= kAesBlock)
            return VK_PF_CP_REFUSED;
        // The tail continues from the chaining value that earlier updates left, as those ran CTS
        // data as plain CBC.
        const void *key = cipher_schedule(s, kind);
        const psBlockFunction block = cipher_block_function(kind, enc);
        if (enc)
            psCtsEncryptBlock(in, out, len, key, s->chain, block);
        else
            psCtsDecryptBlock(in, out, len, key, s->chain, block);
        return VK_PF_CP_OK;
    }
    case Cipher_mode::xts:
        if (len < kAesBlock)
            return VK_PF_CP_REFUSED;
        s->xts.data_block = cipher_block_function(kind, enc);
        psXtsFinal(&s->xts, in, out, len, enc ? 1 : 0);
        return VK_PF_CP_OK;
    }
    // Reached by ECB, CBC and CTR. CTR may bring a length here that is no multiple of 16.
    crypt_blocks(s, kind, in, out, len);
    return VK_PF_CP_OK;
}

}  // namespace

int vk_pf_cp_sc_start_ctr(vk_pf_cp_ctx *handle, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                          uint32_t iv_len, uint32_t direction, const uint32_t *ctr_offset)
{
    vk_pf_cp_ctx *h = of_class(handle, VK_PF_CP_CLASS_CIPHER);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    // Cleared before any check, so a failed restart also ends the operation that was running.
    h->started = 0;
    const Cipher_kind &kind = cipher_kind(h->alg);
    // An offset given for a mode other than CTR is ignored, not refused.
    const uint32_t offset = kind.mode == Cipher_mode::ctr && ctr_offset != nullptr ? *ctr_offset : 0;
    // Only ECB runs without an IV: any other mode would silently reuse a zero IV.
    const bool iv_fits = kind.mode == Cipher_mode::ecb || (iv != nullptr && iv_len == kind.block);
    if (direction > 1 || !iv_fits || offset >= kAesBlock)
        return VK_PF_CP_REFUSED;
    Cipher_state &s = h->state.cipher;
    // A key failure returns the cipher's own code instead of VK_PF_CP_REFUSED.
    const int rc = cipher_set_key(&s, kind, key, key_len, direction == 1);
    if (rc != 0)
        return rc;
    s.direction = direction;
    // Position, chain and keystream must be reset before skip_keystream, which advances them from
    // the fresh IV.
    s.position = 0;
    std::memset(s.chain, 0, sizeof s.chain);
    std::memset(s.keystream, 0, sizeof s.keystream);
    if (kind.mode != Cipher_mode::ecb)
        std::memcpy(s.chain, iv, kind.block);
    if (offset != 0)
        skip_keystream(&s, kind, offset);
    // Needs both key schedules and the IV in chain. Later XTS calls pass no key, so it has to
    // reach them through this state.
    if (kind.mode == Cipher_mode::xts)
        psXtsInit(&s.xts, s.chain, &s.key.aes, &s.tweak_key, psMaskedAesBlockEncrypt);
    h->started = 1;
    return VK_PF_CP_OK;
}

int vk_pf_cp_sc_start(vk_pf_cp_ctx *handle, const uint8_t *key, uint32_t key_len, const uint8_t *iv,
                      uint32_t iv_len, uint32_t direction)
{
    return vk_pf_cp_sc_start_ctr(handle, key, key_len, iv, iv_len, direction, nullptr);
}

int vk_pf_cp_sc_update(vk_pf_cp_ctx *handle, const uint8_t *in, uint32_t len, uint8_t *out, uint32_t *out_len)
{
    vk_pf_cp_ctx *h = started_of_class(handle, VK_PF_CP_CLASS_CIPHER);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    const Cipher_kind &kind = cipher_kind(h->alg);
    // On entry *out_len is the room in out. Whole blocks are required even for CTR, where an odd
    // length can only go to finish.
    if (in == nullptr || out == nullptr || out_len == nullptr || len == 0 || len > *out_len ||
        len % kind.block != 0)
        return VK_PF_CP_REFUSED;
    crypt_blocks(&h->state.cipher, kind, in, out, len);
    *out_len = len;
    return VK_PF_CP_OK;
}

int vk_pf_cp_sc_finish(vk_pf_cp_ctx *handle, const uint8_t *in, uint32_t len, uint8_t *out, uint32_t *out_len)
{
    vk_pf_cp_ctx *h = started_of_class(handle, VK_PF_CP_CLASS_CIPHER);
    if (h == nullptr)
        return VK_PF_CP_BAD_HANDLE;
    const Cipher_kind &kind = cipher_kind(h->alg);
    // Ending without data leaves *out_len as it was. XTS refuses this and stays started, since its
    // final call needs at least 16 bytes.
    if (len == 0 || in == nullptr) {
        if (kind.mode == Cipher_mode::xts)
            return VK_PF_CP_REFUSED;
        h->started = 0;
        return VK_PF_CP_OK;
    }
    if (out == nullptr || out_len == nullptr || len > *out_len)
        return VK_PF_CP_REFUSED;
    // After a refused tail the handle is still started, so the caller can finish again with a
    // fitting length.
    const int rc = crypt_tail(&h->state.cipher, kind, in, out, len);
    if (rc != VK_PF_CP_OK)
        return rc;
    *out_len = len;
    h->started = 0;
    return VK_PF_CP_OK;
}
