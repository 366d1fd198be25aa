/*
 * Masks bytes by XOR with a keystream made from HMAC-SHA256 under a key, so running the same
 * transform twice gives the input back. Log_mask keeps the key behind a lock: transform answers
 * no_key until set_key has stored one, and the old key is wiped on replacement and on destruction.
 */
#include "board/log_mask.h"

#include <mbedtls/md.h>
#include <string.h>

#include <algorithm>

#include "vkbytes/byte_order.h"

namespace board {
namespace {

constexpr int refused = -22;
constexpr int no_key = -38;
constexpr char domain[] = "log-mask";
constexpr size_t domain_len = sizeof domain - 1;
constexpr size_t block = 32;

void wipe(std::vector<uint8_t> &v)
{
    if (!v.empty())
        ::explicit_bzero(v.data(), v.size());
    v.clear();
}

}  // namespace

void log_mask_bytes(std::span<const uint8_t> key, std::span<const uint8_t> in, std::span<uint8_t> out)
{
    const mbedtls_md_info_t *sha256 = mbedtls_md_info_from_type(MBEDTLS_MD_SHA256);
    uint8_t label[domain_len + 8];
    std::copy(domain, domain + domain_len, label);
    vkbytes::store_le32(label + domain_len, static_cast<uint32_t>(in.size()));
    for (size_t done = 0; done < in.size(); done += block) {
        // The label is the domain, the total length and this block number, so no two blocks of one
        // input share a stream. For 40 bytes the numbers are 0 and 1, and the second block uses 8
        // of its 32 stream bytes.
        vkbytes::store_le32(label + domain_len + 4, static_cast<uint32_t>(done / block));
        uint8_t stream[block];
        mbedtls_md_hmac(sha256, key.data(), key.size(), label, sizeof label, stream);
        for (size_t i = done; i < in.size() && i < done + block; ++i)
            out[i] = in[i] ^ stream[i - done];
        ::explicit_bzero(stream, sizeof stream);
    }
}

Log_mask::~Log_mask()
{
    wipe(key_);
}

plat::Kernel_reply Log_mask::set_key(std::span<const uint8_t> key)
{
    if (key.size() < min_key || key.size() > max_key)
        return {refused, 0};
    std::lock_guard g(lock_);
    // Wiped before the assignment, which may free the old buffer with the key still in it.
    wipe(key_);
    key_.assign(key.begin(), key.end());
    return {};
}

plat::Kernel_reply Log_mask::transform(std::span<const uint8_t> in, std::span<uint8_t> out) const
{
    if (out.size() != in.size())
        return {refused, 0};
    std::lock_guard g(lock_);
    if (key_.empty())
        return {no_key, 0};
    log_mask_bytes(key_, in, out);
    return {};
}

bool Log_mask::has_key() const
{
    std::lock_guard g(lock_);
    return !key_.empty();
}

}  // namespace board
