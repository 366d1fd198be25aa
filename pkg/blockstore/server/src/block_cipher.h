// The block cipher of RPMB data: AES-CTR per 256-byte block, the counter
// block being 12 zero bytes and the big-endian number of the absolute block.
// Encrypting and decrypting are the same operation.
#pragma once

#include <cstdint>

#include "blockstore/pipe_protocol.h"
#include "partition_node.h"

namespace blockstore {

namespace crypto_type {
inline constexpr uint32_t plain = 1;
inline constexpr uint32_t common_key = 2;                        // the key of the name "kol_52"
inline constexpr uint32_t partition_key = crypto_partition_key;  // the key of the partition's name
}  // namespace crypto_type

// Derives and keys the state once: 0 or the failing step's result.
int init_key(key_state &state, const char *key_name, uint32_t name_len);

// The cipher under the state's key (derived from name when not ready) over
// size bytes from absolute block abs_block; with keep_erased a block that is
// all zero is left so: it was never written (erased) and reads as zero. That
// needs all of a block's stored bytes, so size is then whole blocks.
int crypt_blocks(key_state &state, const char *name, uint8_t *buffer, uint32_t size, uint32_t abs_block,
                 bool keep_erased);

// Encrypts size bytes of buffer in place, block i under the counter of
// absolute block abs_block + i. common holds the type-2 key, node's own
// state the type-3 one. 0, -22 for a type outside 1 to 3, or the key's
// failure.
int encrypt_buffer(uint8_t *buffer, uint32_t size, uint32_t abs_block, uint32_t type, partition_node &node,
                   key_state &common);
// The same for whole blocks read from the device: erased blocks read as zero.
int decrypt_buffer(uint8_t *buffer, uint32_t size, uint32_t abs_block, uint32_t type, partition_node &node,
                   key_state &common);

}  // namespace blockstore
