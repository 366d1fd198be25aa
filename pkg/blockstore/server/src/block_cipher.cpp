/*
 * Derives AES keys from names and runs AES-CTR in place over buffers of 256-byte RPMB blocks. A
 * call enters through encrypt_buffer or decrypt_buffer, and typed_crypt picks the shared key state
 * or the node's own by crypto type. crypt_blocks then keys that state on first use through
 * init_key and walks the buffer block by block. The two directions differ in one point: decryption
 * leaves all-zero blocks alone.
 */
#include "block_cipher.h"

#include <algorithm>
#include <cstring>

#include "blockstore/rpmb_frame.h"
#include "outside/libkey.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

constexpr char common_key_name[] = "kol_52";

}  // namespace

int init_key(key_state &state, const char *key_name, uint32_t name_len)
{
    // A ready state keeps its key whatever name is passed, so one key_state must serve one name.
    if (state.ready)
        return 0;
    // sst_derive_key overwrites key_len with the key's length, so the full room is set again
    // before each attempt, including a retry after a failure.
    state.key_len = key_state::key_room;
    int r = sst_derive_key(reinterpret_cast<const uint8_t *>(key_name), name_len, state.key, &state.key_len);
    if (r != 0) {
        log_err("get ta huk failed,errno %#x.", static_cast<unsigned>(r));
    } else {
        const uint8_t iv[16] = {};
        r = psAesInitCTR(&state.ctx, state.key, state.key_len, iv);
        if (r != 0)
            log_err("call aes to crypto failed,errno %#x.", static_cast<unsigned>(r));
    }
    // A failure in either step wipes the key bytes and leaves ready at 0, so the next call derives
    // again.
    if (r != 0) {
        memset_s(state.key, sizeof state.key, 0, sizeof state.key);
        return r;
    }
    state.ready = 1;
    return 0;
}

int crypt_blocks(key_state &state, const char *name, uint8_t *buffer, uint32_t size, uint32_t abs_block,
                 bool keep_erased)
{
    if (const int r = init_key(state, name, static_cast<uint32_t>(std::strlen(name))); r != 0) {
        log_err("init key failed.");
        return r;
    }
    for (uint32_t done = 0, i = 0; done < size; done += rpmb::block_size, ++i) {
        // The last piece may be short: a size of 600 runs as 256, 256 and 88 bytes.
        const uint32_t len = size - done < rpmb::block_size ? size - done : rpmb::block_size;
        // This must look at the stored bytes before they are changed in place. Skipping still
        // advances i, so later blocks keep their own block numbers.
        if (keep_erased && std::all_of(buffer + done, buffer + done + len, [](uint8_t b) { return b == 0; }))
            continue;
        uint8_t counter[16] = {};
        vkbytes::store_be32(&counter[12], abs_block + i);
        psAesSetParamsCTR(&state.ctx, 0, counter);
        psAesEncryptCTR(&state.ctx, buffer + done, buffer + done, len);
    }
    return 0;
}

namespace {

int typed_crypt(uint8_t *buffer, uint32_t size, uint32_t abs_block, uint32_t type, partition_node &node,
                key_state &common, bool keep_erased)
{
    // Plain data returns before a key state is touched, so it needs no key service.
    if (type == crypto_type::plain)
        return 0;
    if (type != crypto_type::common_key && type != crypto_type::partition_key) {
        log_err("unexpected crypto type %#x.", type);
        return -22;
    }
    if (type == crypto_type::common_key)
        return crypt_blocks(common, common_key_name, buffer, size, abs_block, keep_erased);
    return crypt_blocks(node.key, node.entry->name, buffer, size, abs_block, keep_erased);
}

}  // namespace

int encrypt_buffer(uint8_t *buffer, uint32_t size, uint32_t abs_block, uint32_t type, partition_node &node,
                   key_state &common)
{
    return typed_crypt(buffer, size, abs_block, type, node, common, false);
}

int decrypt_buffer(uint8_t *buffer, uint32_t size, uint32_t abs_block, uint32_t type, partition_node &node,
                   key_state &common)
{
    return typed_crypt(buffer, size, abs_block, type, node, common, true);
}

}  // namespace blockstore
