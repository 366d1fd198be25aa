// HMAC (RFC 2104) over the provider's digests, SM3 included.
#include "core/provider_digest_kinds.h"
#include "core/provider_mac.h"
#include "vkcrypto/core.h"

namespace vkc::provider {

namespace {

constexpr uint8_t kInnerByte = 0x36;
constexpr uint8_t kOuterByte = 0x5c;

// The digest kinds must stand in the same order as the HMAC ids: the distance from the first HMAC
// id is the index, 0 for MD5.
const Digest_kind &kind_of(const vk_pf_cp_ctx *h)
{
    return digest_kind(h->alg - VK_PF_CP_HMAC_MD5);
}

// Any key, the empty one included; a key longer than the digest block is
// replaced by its digest.
int hmac_start(vk_pf_cp_ctx *h, const uint8_t *key, uint32_t key_len, const uint8_t *, uint32_t)
{
    if (key == nullptr && key_len != 0)
        return VK_PF_CP_REFUSED;
    const Digest_kind &kind = kind_of(h);
    Hmac_state &s = h->state.mac.hmac;
    uint8_t block[SHA512_BLOCK_SIZE] = {};
    // With a 64-byte block, a 64-byte key is copied as it is and a 65-byte key is hashed. Bytes of
    // block not filled stay zero, which is the padding HMAC asks for.
    if (key_len > kind.block) {
        kind.init(&s.digest);
        kind.update(&s.digest, key, key_len);
        kind.final(&s.digest, block);
    } else {
        for (uint32_t i = 0; i < key_len; ++i)
            block[i] = key[i];
    }
    uint8_t inner_pad[SHA512_BLOCK_SIZE];
    // The outer pad is kept in the state because hmac_finish needs it after the key is gone.
    for (uint32_t i = 0; i < kind.block; ++i) {
        inner_pad[i] = block[i] ^ kInnerByte;
        s.outer_pad[i] = block[i] ^ kOuterByte;
    }
    // The digest state may have served to hash the key, so it starts afresh here. With the inner
    // pad absorbed, hmac_update can feed message bytes straight in.
    kind.init(&s.digest);
    kind.update(&s.digest, inner_pad, kind.block);
    memset_s(block, sizeof block, 0, sizeof block);
    memset_s(inner_pad, sizeof inner_pad, 0, sizeof inner_pad);
    return VK_PF_CP_OK;
}

void hmac_update(vk_pf_cp_ctx *h, const uint8_t *data, uint32_t len)
{
    kind_of(h).update(&h->state.mac.hmac.digest, data, len);
}

int hmac_finish(vk_pf_cp_ctx *h, uint8_t *mac, uint32_t *mac_len, uint32_t)
{
    const Digest_kind &kind = kind_of(h);
    // Tested before the digest is finalised, so a short buffer leaves the running MAC intact for
    // another try.
    if (*mac_len < kind.size)
        return VK_PF_CP_REFUSED;
    Hmac_state &s = h->state.mac.hmac;
    uint8_t inner[SHA512_HASH_SIZE];
    kind.final(&s.digest, inner);
    kind.init(&s.digest);
    kind.update(&s.digest, s.outer_pad, kind.block);
    kind.update(&s.digest, inner, kind.size);
    kind.final(&s.digest, mac);
    memset_s(inner, sizeof inner, 0, sizeof inner);
    memset_s(&s, sizeof s, 0, sizeof s);
    *mac_len = kind.size;
    return VK_PF_CP_OK;
}

}  // namespace

const Mac_family kHmacFamily = {hmac_start, hmac_update, hmac_finish};

}  // namespace vkc::provider
