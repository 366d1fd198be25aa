/*
 * Encrypts and decrypts by XOR with an AES-CTR keystream that can start at any byte position.
 * make_context keys a context, install copies it into a layer, and only then does crypt work.
 * data_counter and second_layer_counter turn a position into the counter block that crypt takes.
 */
#include "ctr_layers.h"

#include <string.h>

#include <cstring>

#include "casket/casket.h"
#include "vkbytes/byte_order.h"

// The data layer's context; the name layer's is exported.
psAesCtrContext g_aes_ctr_obj;
psAesCtrContext g_cipherContext;

namespace casket {

int make_context(const File_key &key, psAesCtrContext &out)
{
    // Only a placeholder, since crypt sets the counter before each use.
    const uint8_t zero_iv[16] = {};
    return psAesInitCTR(&out, key.data(), key.size(), zero_iv);
}

void wipe_context(psAesCtrContext &ctx)
{
    ::explicit_bzero(&ctx, sizeof ctx);
}

void Ctr_layer::install(const psAesCtrContext &keyed)
{
    std::lock_guard g(lock_);
    ctx_ = keyed;
    keyed_ = true;
}

bool Ctr_layer::keyed() const
{
    std::lock_guard g(lock_);
    return keyed_;
}

int Ctr_layer::crypt(const Counter_block &counter, uint32_t offset, const uint8_t *in, uint8_t *out,
                     uint32_t len)
{
    // Held across both calls, because the first leaves its counter in the shared ctx_ for the
    // second.
    std::lock_guard g(lock_);
    if (!keyed_ || psAesSetParamsCTR(&ctx_, offset, counter.data()) != 0)
        return -1;
    return psAesEncryptCTR(&ctx_, in, out, len) == 0 ? 0 : -1;
}

Ctr_layer &data_layer()
{
    static Ctr_layer layer(g_aes_ctr_obj);
    return layer;
}

Ctr_layer &name_layer()
{
    static Ctr_layer layer(g_cipherContext);
    return layer;
}

Counter_block data_counter(const Nonce &nonce, uint32_t p)
{
    Counter_block c{};
    std::memcpy(c.data(), nonce.data(), nonce.size());
    // For p = 100 this stores 6, and block_offset gives the remaining 4 bytes.
    vkbytes::store_be32(&c[12], p / 16);
    return c;
}

Counter_block second_layer_counter(uint32_t p)
{
    Counter_block c{};
    vkbytes::store_be32(&c[12], p / 16);
    return c;
}

}  // namespace casket
