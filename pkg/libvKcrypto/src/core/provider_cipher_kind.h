// The block ciphers and modes of the provider's cipher ids, and keying a
// cipher state for one of them. CMAC and CBC-MAC use the same keying.
#pragma once

#include <cstdint>

#include "core/provider_context.h"

namespace vkc::provider {

enum class Cipher_family { aes, des, des3, sm4 };
enum class Cipher_mode { ecb, cbc, ctr, cts, xts };

struct Cipher_kind {
    Cipher_family family;
    Cipher_mode mode;
    uint32_t block;  // 16 or 8 bytes
};

// The kind of a class-2 id (0x2000 to 0x200A).
const Cipher_kind &cipher_kind(uint32_t alg);

// Builds the key schedules: encryption or decryption by `encrypt` (CTR is
// always keyed for encryption, the XTS tweak key too). 0, or the cipher's own
// code: the AES key-size or mask code offset by PS_AES_SETUP_OFFSET, -21 for a
// DES, 3DES or SM4 key length, -6 for a missing key.
int cipher_set_key(Cipher_state *s, const Cipher_kind &kind, const uint8_t *key, uint32_t key_len,
                   bool encrypt);

// The one-block function of the state's primary key and its schedule.
psBlockFunction cipher_block_function(const Cipher_kind &kind, bool encrypt);
const void *cipher_schedule(const Cipher_state *s, const Cipher_kind &kind);

// CBC encryption of whole blocks over the state's chaining value, which is
// updated in place; out receives the cipher blocks (it may equal in).
void cipher_cbc_encrypt(Cipher_state *s, const Cipher_kind &kind, const uint8_t *in, uint8_t *out,
                        uint32_t len);

}  // namespace vkc::provider
