// Helpers of the EC tests: keys owned by the test, digests by size, integers from hex.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vkcrypto/digest.h"
#include "vkcrypto/ecc.h"
#include "wycheproof.h"

namespace vktest {

inline const psEccCurve_t *curve_named(const char *name)
{
    const psEccCurve_t *curve = nullptr;
    EXPECT_EQ(psEccGetCurveByName(name, &curve), PS_SUCCESS) << name;
    return curve;
}

// A big integer from hexadecimal text (a new record).
inline void read_hex(pstm_t *a, const std::string &hex)
{
    Bytes bytes = unhex(hex.size() % 2 ? "0" + hex : hex);
    ASSERT_EQ(pstm_init_for_read_unsigned_bin(nullptr, a, static_cast<uint32_t>(bytes.size())), PS_SUCCESS);
    ASSERT_EQ(pstm_read_unsigned_bin(a, bytes.data(), static_cast<uint32_t>(bytes.size())), PS_SUCCESS);
}

// A non-negative integer as `size` big-endian bytes.
inline Bytes int_bytes(const pstm_t *a, size_t size)
{
    size_t len = static_cast<size_t>(pstm_unsigned_bin_size(a));
    if (len > size) {
        ADD_FAILURE() << "integer of " << len << " bytes does not fit " << size;
        return {};
    }
    Bytes out(size);
    EXPECT_EQ(pstm_to_unsigned_bin(nullptr, a, out.data() + (size - len)), PS_SUCCESS);
    return out;
}

// An EC key record owned by the test, released at the end of the scope.
struct TestKey {
    psEccKey_t key{};
    TestKey() = default;
    TestKey(const TestKey &) = delete;
    TestKey &operator=(const TestKey &) = delete;
    ~TestKey()
    {
        for (pstm_t *a : {&key.pubkey.x, &key.pubkey.y, &key.pubkey.z, &key.k})
            pstm_clear(a);
    }
    // A public key from an X9.63 point; returns the import's result.
    int32_t import(const psEccCurve_t *curve, const Bytes &point)
    {
        return psEccImportPoint(nullptr, point.data(), static_cast<uint32_t>(point.size()), &key, curve);
    }
    // Sets the private scalar (the public point is not touched).
    void set_private(const psEccCurve_t *curve, const std::string &hexK)
    {
        pstm_clear(&key.k);
        read_hex(&key.k, hexK);
        key.curve = curve;
        key.type = PS_ECC_PRIVATE;
    }
    // A point set directly with z = 1, bypassing the import's checks.
    void set_point(const psEccCurve_t *curve, const std::string &x, const std::string &y)
    {
        for (pstm_t *a : {&key.pubkey.x, &key.pubkey.y, &key.pubkey.z})
            pstm_clear(a);
        read_hex(&key.pubkey.x, x);
        read_hex(&key.pubkey.y, y);
        read_hex(&key.pubkey.z, "01");
        key.curve = curve;
        if (key.type == 0)
            key.type = PS_ECC_PUBLIC;
    }
};

// The SHA-1 or SHA-2 digest of `size` bytes.
inline Bytes digest(uint32_t size, const Bytes &msg)
{
    psDigestContext_t ctx;
    Bytes out(size);
    const unsigned char *data = msg.data();
    uint32_t len = static_cast<uint32_t>(msg.size());
    switch (size) {
    case SHA1_HASH_SIZE:
        psSha1Init(&ctx), psSha1Update(&ctx, data, len), psSha1Final(&ctx, out.data());
        break;
    case SHA224_HASH_SIZE:
        psSha224Init(&ctx), psSha224Update(&ctx, data, len), psSha224Final(&ctx, out.data());
        break;
    case SHA256_HASH_SIZE:
        psSha256Init(&ctx), psSha256Update(&ctx, data, len), psSha256Final(&ctx, out.data());
        break;
    case SHA384_HASH_SIZE:
        psSha384Init(&ctx), psSha384Update(&ctx, data, len), psSha384Final(&ctx, out.data());
        break;
    case SHA512_HASH_SIZE:
        psSha512Init(&ctx), psSha512Update(&ctx, data, len), psSha512Final(&ctx, out.data());
        break;
    default:
        ADD_FAILURE() << "no digest of size " << size;
    }
    return out;
}

inline Bytes text(const char *s)
{
    return Bytes(s, s + std::strlen(s));
}

}  // namespace vktest
