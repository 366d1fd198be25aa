// CMAC (SP 800-38B) and CBC-MAC over AES, DES and 3DES. Both run CBC
// encryption whose chaining value is the running MAC; the cipher blocks
// themselves are dropped.
#include <cstring>

#include "core/provider_cipher_kind.h"
#include "core/provider_mac.h"
#include "vkcrypto/core.h"

namespace vkc::provider {

namespace {

constexpr uint32_t kMaxBlock = 16;

// The cipher ids whose keying the MAC ids take: ECB for CMAC, CBC for CBC-MAC.
const Cipher_kind &cipher_of(const vk_pf_cp_ctx *h)
{
    static constexpr uint32_t kCipherIds[] = {
        VK_PF_CP_AES_ECB, VK_PF_CP_DES_ECB, VK_PF_CP_DES3_ECB,  // CMAC
        VK_PF_CP_AES_CBC, VK_PF_CP_DES_CBC, VK_PF_CP_DES3_CBC,  // CBC-MAC
    };
    return cipher_kind(kCipherIds[h->alg - VK_PF_CP_CMAC_AES]);
}

void mac_block(Block_mac_state *s, const Cipher_kind &kind, const uint8_t *block)
{
    uint8_t dropped[kMaxBlock];
    cipher_cbc_encrypt(&s->cipher, kind, block, dropped, kind.block);
    memset_s(dropped, sizeof dropped, 0, sizeof dropped);
}

// Doubling in GF(2^(8b)): shift left by one bit, reduce when the top bit was set.
void double_block(const uint8_t *in, uint8_t *out, uint32_t b)
{
    const uint8_t rb = b == 16 ? 0x87 : 0x1B;
    const uint8_t carry = in[0] >> 7;
    for (uint32_t i = 0; i + 1 < b; ++i)
        out[i] = static_cast<uint8_t>(in[i] << 1 | in[i + 1] >> 7);
    out[b - 1] = static_cast<uint8_t>(in[b - 1] << 1);
    out[b - 1] ^= static_cast<uint8_t>(-carry) & rb;
}

int key_cipher(Block_mac_state *s, const Cipher_kind &kind, const uint8_t *key, uint32_t key_len)
{
    if (cipher_set_key(&s->cipher, kind, key, key_len, true) != 0)
        return VK_PF_CP_REFUSED;
    s->cipher.direction = 1;
    std::memset(s->cipher.chain, 0, sizeof s->cipher.chain);
    std::memset(s->buffer, 0, sizeof s->buffer);
    s->fill = 0;
    return VK_PF_CP_OK;
}

// Tops up the buffer from data; returns the bytes taken.
uint32_t fill_buffer(Block_mac_state *s, uint32_t b, const uint8_t *data, uint32_t len)
{
    const uint32_t take = len < b - s->fill ? len : b - s->fill;
    std::memcpy(s->buffer + s->fill, data, take);
    s->fill += take;
    return take;
}

int cmac_start(vk_pf_cp_ctx *h, const uint8_t *key, uint32_t key_len, const uint8_t *, uint32_t)
{
    Block_mac_state &s = h->state.mac.block;
    const Cipher_kind &kind = cipher_of(h);
    if (key_cipher(&s, kind, key, key_len) != VK_PF_CP_OK)
        return VK_PF_CP_REFUSED;
    const uint8_t zero[kMaxBlock] = {};
    uint8_t l[kMaxBlock];
    cipher_block_function(kind, true)(zero, l, cipher_schedule(&s.cipher, kind));
    double_block(l, s.k1, kind.block);
    double_block(s.k1, s.k2, kind.block);
    memset_s(l, sizeof l, 0, sizeof l);
    return VK_PF_CP_OK;
}

// A complete last block stays buffered until the finish.
void cmac_update(vk_pf_cp_ctx *h, const uint8_t *data, uint32_t len)
{
    Block_mac_state &s = h->state.mac.block;
    const Cipher_kind &kind = cipher_of(h);
    const uint32_t b = kind.block;
    const uint32_t taken = fill_buffer(&s, b, data, len);
    data += taken;
    len -= taken;
    if (len == 0)
        return;
    mac_block(&s, kind, s.buffer);
    for (; len > b; data += b, len -= b)
        mac_block(&s, kind, data);
    s.fill = 0;
    fill_buffer(&s, b, data, len);
}

int cmac_finish(vk_pf_cp_ctx *h, uint8_t *mac, uint32_t *mac_len, uint32_t)
{
    Block_mac_state &s = h->state.mac.block;
    const Cipher_kind &kind = cipher_of(h);
    const uint32_t b = kind.block;
    if (*mac_len < b)
        return VK_PF_CP_REFUSED;
    const uint8_t *subkey = s.k1;
    if (s.fill < b) {
        s.buffer[s.fill] = 0x80;
        std::memset(s.buffer + s.fill + 1, 0, b - s.fill - 1);
        subkey = s.k2;
    }
    for (uint32_t i = 0; i < b; ++i)
        s.buffer[i] ^= subkey[i];
    mac_block(&s, kind, s.buffer);
    std::memcpy(mac, s.cipher.chain, b);
    *mac_len = b;
    return VK_PF_CP_OK;
}

// Starts from the IV when one of the block size is given, from zero without one.
int cbc_mac_start(vk_pf_cp_ctx *h, const uint8_t *key, uint32_t key_len, const uint8_t *iv, uint32_t iv_len)
{
    Block_mac_state &s = h->state.mac.block;
    const Cipher_kind &kind = cipher_of(h);
    const bool has_iv = iv != nullptr && iv_len != 0;
    if ((has_iv && iv_len != kind.block) || key_cipher(&s, kind, key, key_len) != VK_PF_CP_OK)
        return VK_PF_CP_REFUSED;
    if (has_iv)
        std::memcpy(s.cipher.chain, iv, kind.block);
    return VK_PF_CP_OK;
}

// Every complete block is processed at once; the buffer keeps 0 to b - 1 bytes.
void cbc_mac_update(vk_pf_cp_ctx *h, const uint8_t *data, uint32_t len)
{
    Block_mac_state &s = h->state.mac.block;
    const Cipher_kind &kind = cipher_of(h);
    const uint32_t b = kind.block;
    if (s.fill != 0) {
        const uint32_t taken = fill_buffer(&s, b, data, len);
        data += taken;
        len -= taken;
        if (s.fill < b)
            return;
        mac_block(&s, kind, s.buffer);
        s.fill = 0;
    }
    for (; len >= b; data += b, len -= b)
        mac_block(&s, kind, data);
    fill_buffer(&s, b, data, len);
}

// Padding 0: the message must be whole blocks. Padding 1: bytes of the
// padding length complete the last block (a whole block after whole blocks).
int cbc_mac_finish(vk_pf_cp_ctx *h, uint8_t *mac, uint32_t *mac_len, uint32_t padding)
{
    Block_mac_state &s = h->state.mac.block;
    const Cipher_kind &kind = cipher_of(h);
    const uint32_t b = kind.block;
    if (*mac_len < b || padding > 1 || (padding == 0 && s.fill != 0))
        return VK_PF_CP_REFUSED;
    if (padding == 1) {
        const uint8_t pad = static_cast<uint8_t>(b - s.fill);
        std::memset(s.buffer + s.fill, pad, pad);
        mac_block(&s, kind, s.buffer);
    }
    std::memcpy(mac, s.cipher.chain, b);
    *mac_len = b;
    return VK_PF_CP_OK;
}

}  // namespace

const Mac_family kCmacFamily = {cmac_start, cmac_update, cmac_finish};
const Mac_family kCbcMacFamily = {cbc_mac_start, cbc_mac_update, cbc_mac_finish};

}  // namespace vkc::provider
