// The library's two AES-CTR layers. The data layer encrypts file data under
// counter blocks nonce || 0^4 || BE32(p / 16); the name layer enciphers file
// names and callers' buffers from the all-zero counter block, and adds the
// second layer of the fc_ calls under 0^12 || BE32(p / 16). Both are keyed
// with the bound storage client's file key. A layer that was never keyed
// refuses to work, so nothing is ever written under an unkeyed context.
// Each layer's counter is set and used under its own lock, so calls from
// several threads never mix their keystreams.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "file_header.h"
#include "vkcrypto/modes.h"

namespace casket {

using Counter_block = std::array<uint8_t, 16>;
using File_key = std::array<uint8_t, 32>;

class Ctr_layer {
public:
    explicit Ctr_layer(psAesCtrContext &ctx) : ctx_(ctx) {}
    Ctr_layer(const Ctr_layer &) = delete;
    Ctr_layer &operator=(const Ctr_layer &) = delete;

    // Takes a context keyed by make_context.
    void install(const psAesCtrContext &keyed);
    bool keyed() const;
    // XORs len bytes of in into out (in == out allowed) with the keystream of
    // the position that lies offset bytes into counter's block: 0, or -1 for
    // a layer never keyed.
    int crypt(const Counter_block &counter, uint32_t offset, const uint8_t *in, uint8_t *out, uint32_t len);

private:
    psAesCtrContext &ctx_;
    mutable std::mutex lock_;
    bool keyed_ = false;
};

// A context keyed with key, made apart from the layers so that a failure
// changes neither: 0, or psAesInitCTR's negative result.
int make_context(const File_key &key, psAesCtrContext &out);
// Wipes a context that make_context filled.
void wipe_context(psAesCtrContext &ctx);

Ctr_layer &data_layer();
Ctr_layer &name_layer();

// The counter block and offset of logical position p.
Counter_block data_counter(const Nonce &nonce, uint32_t p);
Counter_block second_layer_counter(uint32_t p);
inline uint32_t block_offset(uint32_t p)
{
    return p % 16;
}

}  // namespace casket
