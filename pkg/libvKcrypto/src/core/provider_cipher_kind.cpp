/*
 * Maps a provider cipher id to its family, mode and block size, and turns that description into a
 * key schedule and a one-block function. Callers look up the kind first, key the state with it,
 * then fetch schedule and function using the same kind. The key storage is a union, so a different
 * kind would read another cipher's schedule.
 */
#include "core/provider_cipher_kind.h"

#include "vkcrypto/errors.h"

namespace vkc::provider {

namespace {

// Row order is id order, because the id's distance from VK_PF_CP_AES_ECB is the index. Id 0x2005
// gives row 5, DES in ECB mode.
constexpr Cipher_kind kKinds[] = {
    {Cipher_family::aes, Cipher_mode::ecb, 16}, {Cipher_family::aes, Cipher_mode::cbc, 16},
    {Cipher_family::aes, Cipher_mode::ctr, 16}, {Cipher_family::aes, Cipher_mode::cts, 16},
    {Cipher_family::aes, Cipher_mode::xts, 16}, {Cipher_family::des, Cipher_mode::ecb, 8},
    {Cipher_family::des, Cipher_mode::cbc, 8},  {Cipher_family::des3, Cipher_mode::ecb, 8},
    {Cipher_family::des3, Cipher_mode::cbc, 8}, {Cipher_family::sm4, Cipher_mode::ecb, 16},
    {Cipher_family::sm4, Cipher_mode::cbc, 16},
};

int aes_key(psMaskedAesContext *ctx, const uint8_t *key, uint32_t key_len, bool encrypt)
{
    if (key == nullptr)
        return PS_ARG_FAIL;
    return psMaskedAesSetupKey(ctx, encrypt ? 1 : 0, key, key_len);
}

// Data key, then tweak key, as the two halves of one key.
int xts_keys(Cipher_state *s, const uint8_t *key, uint32_t key_len, bool encrypt)
{
    // An odd length cannot be split in two. A 64-byte key gives two 32-byte AES keys; aes_key then
    // judges the size of each half.
    if (key_len % 2 != 0)
        return PS_AES_KEY_SIZE_FAIL + PS_AES_SETUP_OFFSET;
    const uint32_t half = key_len / 2;
    const int rc = aes_key(&s->key.aes, key, half, encrypt);
    // The tweak is encrypted in both directions, hence the fixed true.
    return rc != 0 ? rc : aes_key(&s->tweak_key, key == nullptr ? nullptr : key + half, half, true);
}

}  // namespace

const Cipher_kind &cipher_kind(uint32_t alg)
{
    // The index is not checked here, so alg must be a class-2 id.
    return kKinds[alg - VK_PF_CP_AES_ECB];
}

int cipher_set_key(Cipher_state *s, const Cipher_kind &kind, const uint8_t *key, uint32_t key_len,
                   bool encrypt)
{
    switch (kind.family) {
    case Cipher_family::aes:
        if (kind.mode == Cipher_mode::xts)
            return xts_keys(s, key, key_len, encrypt);
        return aes_key(&s->key.aes, key, key_len, encrypt || kind.mode == Cipher_mode::ctr);
    case Cipher_family::des:
        // DES, 3DES and SM4 ignore encrypt when keyed; their direction comes from the function
        // that cipher_block_function picks.
        return psDesKeyExpand(key, key_len, &s->key.des);
    case Cipher_family::des3:
        return psDes3KeyExpand(key, key_len, &s->key.des);
    case Cipher_family::sm4:
        return psSm4KeyExpand(key, key_len, s->key.sm4);
    }
    // Reached only by a family value outside the enumeration.
    return PS_ARG_FAIL;
}

psBlockFunction cipher_block_function(const Cipher_kind &kind, bool encrypt)
{
    switch (kind.family) {
    case Cipher_family::aes:
        return encrypt ? psMaskedAesBlockEncrypt : psMaskedAesBlockDecrypt;
    case Cipher_family::des:
        return encrypt ? psDesBlockEncrypt : psDesBlockDecrypt;
    case Cipher_family::des3:
        return encrypt ? psDes3BlockEncrypt : psDes3BlockDecrypt;
    case Cipher_family::sm4:
        return encrypt ? psSm4BlockEncrypt : psSm4BlockDecrypt;
    }
    return nullptr;
}

const void *cipher_schedule(const Cipher_state *s, const Cipher_kind &kind)
{
    switch (kind.family) {
    case Cipher_family::aes:
        return &s->key.aes;
    case Cipher_family::sm4:
        return s->key.sm4;
    case Cipher_family::des:
    // DES and 3DES share one union member, so both return the same address.
    case Cipher_family::des3:
        return &s->key.des;
    }
    return nullptr;
}

void cipher_cbc_encrypt(Cipher_state *s, const Cipher_kind &kind, const uint8_t *in, uint8_t *out,
                        uint32_t len)
{
    // Always the encrypt function, so the state must have been keyed with encrypt true, and len
    // must be a multiple of kind.block.
    const psBlockFunction block = cipher_block_function(kind, true);
    if (kind.block == 8)
        psCbcEncrypt64(in, out, len, cipher_schedule(s, kind), s->chain, block);
    else
        psCbcEncrypt128(in, out, len, cipher_schedule(s, kind), s->chain, block);
}

}  // namespace vkc::provider
