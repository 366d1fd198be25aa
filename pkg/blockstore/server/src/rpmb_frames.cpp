/*
 * Builds and checks raw arrays of frames in place, with the numeric fields stored big-endian at
 * their offsets in each frame. Both request builders clear the caller's buffer before filling it.
 * The write builder ends with mac_frames, the same function frames_authentic uses to recompute an
 * answer's MAC. The buffers stay the caller's and must hold n whole frames, with n at least 1.
 */
#include "rpmb_frames.h"

#include <algorithm>
#include <cstring>

#include "vkbytes/byte_order.h"
#include "vkcrypto/hmac.h"

namespace blockstore {
namespace {

constexpr uint32_t sha256_size = 32;

}  // namespace

// One running hash takes the input region of each frame in order, so swapping two frames changes
// the MAC. The MAC field lies outside that region, which lets mac point into frames itself.
void mac_frames(const uint8_t *key, const uint8_t *frames, size_t n, uint8_t mac[32])
{
    psHmacContext_t ctx;
    psHmacSha2Init(&ctx, key, rpmb_key_size, sha256_size);
    for (size_t i = 0; i < n; ++i)
        psHmacSha2Update(&ctx, frames + i * rpmb::frame_size + rpmb::off_mac_input, rpmb::mac_input_size,
                         sha256_size);
    psHmacSha2Final(&ctx, mac, sha256_size);
}

bool frames_authentic(const uint8_t *key, const uint8_t *frames, size_t n)
{
    uint8_t mac[sha256_size];
    mac_frames(key, frames, n, mac);
    const uint8_t *carried = frames + (n - 1) * rpmb::frame_size + rpmb::off_key_mac;
    uint8_t diff = 0;
    for (size_t i = 0; i < sha256_size; ++i)
        diff |= static_cast<uint8_t>(mac[i] ^ carried[i]);
    return diff == 0;
}

void build_write_request(uint8_t *frames, size_t n, uint16_t address, uint32_t counter, const uint8_t *data,
                         size_t len, const uint8_t *key)
{
    // The MAC also covers fields that are not set below, so stale bytes left here would be signed
    // and sent.
    std::memset(frames, 0, n * rpmb::frame_size);
    for (size_t i = 0; i < n; ++i) {
        uint8_t *f = frames + i * rpmb::frame_size;
        const size_t done = i * rpmb::block_size;
        // With n 2 and len 300, frame 1 copies 44 bytes and keeps 212 zeros.
        if (done < len)
            std::memcpy(f + rpmb::off_data, data + done, std::min(len - done, rpmb::block_size));
        vkbytes::store_be32(f + rpmb::off_write_counter, counter);
        vkbytes::store_be16(f + rpmb::off_address, address);
        vkbytes::store_be16(f + rpmb::off_block_count, static_cast<uint16_t>(n));
        vkbytes::store_be16(f + rpmb::off_type, rpmb::type_write);
    }
    // Must come last: a later change to the covered bytes would make the MAC wrong.
    mac_frames(key, frames, n, frames + (n - 1) * rpmb::frame_size + rpmb::off_key_mac);
}

void build_read_request(uint8_t *frames, size_t n, uint16_t address, const uint8_t nonce[rpmb::nonce_size])
{
    std::memset(frames, 0, n * rpmb::frame_size);
    std::memcpy(frames + rpmb::off_nonce, nonce, rpmb::nonce_size);
    vkbytes::store_be16(frames + rpmb::off_address, address);
    vkbytes::store_be16(frames + rpmb::off_type, rpmb::type_read);
}

}  // namespace blockstore
