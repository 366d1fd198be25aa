// Crypto-provider handles in tests: a handle closed at the end of the scope,
// and one-call helpers that drive a whole operation.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "provider_handle.h"
#include "wycheproof.h"

namespace vktest {

inline uint32_t size32(const Bytes &b)
{
    return static_cast<uint32_t>(b.size());
}

inline Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// A big-endian number without its leading zero bytes (vector files add a sign byte).
inline Bytes strip_zeros(Bytes b)
{
    size_t i = 0;
    while (i + 1 < b.size() && b[i] == 0)
        ++i;
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(i), b.end());
}

inline Bytes digest(uint32_t alg, const Bytes &data)
{
    Handle h(VK_PF_CP_CLASS_DIGEST, alg);
    Bytes out(64);
    uint32_t len = size32(out);
    EXPECT_EQ(vk_pf_cp_md_start(h), 0);
    if (!data.empty()) {
        EXPECT_EQ(vk_pf_cp_md_update(h, data.data(), size32(data)), 0);
    }
    EXPECT_EQ(vk_pf_cp_md_finish(h, out.data(), &len), 0);
    out.resize(len);
    return out;
}

// A whole cipher operation: the first `head` bytes through update, the rest through finish.
inline Bytes cipher(uint32_t alg, const Bytes &key, const Bytes &iv, uint32_t direction, const Bytes &in,
                    uint32_t head)
{
    Handle h(VK_PF_CP_CLASS_CIPHER, alg);
    EXPECT_EQ(vk_pf_cp_sc_start(h, key.data(), size32(key), iv.empty() ? nullptr : iv.data(), size32(iv),
                                direction),
              0);
    Bytes out(in.size());
    uint32_t len = head;
    if (head != 0) {
        EXPECT_EQ(vk_pf_cp_sc_update(h, in.data(), head, out.data(), &len), 0);
    }
    len = size32(in) - head;
    EXPECT_EQ(vk_pf_cp_sc_finish(h, in.data() + head, len, out.data() + head, &len), 0);
    return out;
}

inline Bytes mac(uint32_t alg, const Bytes &key, const Bytes &data, uint32_t padding = 0)
{
    Handle h(VK_PF_CP_CLASS_MAC, alg);
    EXPECT_EQ(vk_pf_cp_mac_start(h, key.empty() ? nullptr : key.data(), size32(key), nullptr, 0), 0);
    if (!data.empty()) {
        EXPECT_EQ(vk_pf_cp_mac_update(h, data.data(), size32(data)), 0);
    }
    Bytes out(64);
    uint32_t len = size32(out);
    EXPECT_EQ(vk_pf_cp_mac_finish_pad(h, out.data(), &len, padding), 0);
    out.resize(len);
    return out;
}

}  // namespace vktest
