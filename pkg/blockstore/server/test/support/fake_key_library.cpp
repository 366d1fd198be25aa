/*
 * Answers the key library's calls inside the process from one shared state that tests can set, so
 * a test can work out the very key a caller received. The keys are guarded by a mutex; the forced
 * failure and the call counter are atomics used without it.
 */
#include "fake_key_library.h"

#include <mbedtls/md.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "key_library.h"

namespace storage_test {
namespace {

struct Keys {
    std::mutex lock;
    Key32 rpmb = [] {
        Key32 k;
        // Gives the bytes 0xA0, 0xA1 and so on up to 0xBF.
        for (size_t i = 0; i < k.size(); ++i)
            k[i] = static_cast<uint8_t>(0xA0 + i);
        return k;
    }();
    std::optional<Key32> one;
    std::atomic<int> failure{0};
    std::atomic<unsigned> derives{0};
};

Keys &keys()
{
    static Keys k;
    return k;
}

}  // namespace

Key32 fake_rpmb_key()
{
    std::lock_guard g(keys().lock);
    return keys().rpmb;
}

void set_fake_rpmb_key(const Key32 &key)
{
    std::lock_guard g(keys().lock);
    keys().rpmb = key;
}

Key32 fake_derived_key(const std::string &name)
{
    {
        // The lock covers only the look at the override; the HMAC below needs no shared state.
        std::lock_guard g(keys().lock);
        if (keys().one)
            return *keys().one;
    }
    static const char secret[] = "storage test derivation secret";
    Key32 k{};
    // The "- 1" leaves the string's terminator out of the HMAC key.
    mbedtls_md_hmac(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), reinterpret_cast<const uint8_t *>(secret),
                    sizeof secret - 1, reinterpret_cast<const uint8_t *>(name.data()), name.size(), k.data());
    return k;
}

void set_one_derived_key(const Key32 *key)
{
    std::lock_guard g(keys().lock);
    keys().one = key ? std::optional<Key32>(*key) : std::nullopt;
}

void fail_key_calls(int result)
{
    keys().failure = result;
}

unsigned derive_calls()
{
    return keys().derives;
}

}  // namespace storage_test

using namespace storage_test;

extern "C" int sst_get_key(uint32_t key_id, uint8_t *key, uint32_t len)
{
    // Checked first, so a forced failure wins over argument errors and leaves key unwritten.
    if (const int f = keys().failure; f != 0)
        return f;
    if (key_id != 1 || len != 32)
        return -2;
    const Key32 k = fake_rpmb_key();
    std::memcpy(key, k.data(), k.size());
    return 0;
}

extern "C" int sst_derive_key(const uint8_t *name, uint32_t name_len, uint8_t *key, uint32_t *key_len)
{
    // Counted before the checks, so refused calls count too.
    ++keys().derives;
    if (const int f = keys().failure; f != 0)
        return f;
    // key_len is the caller's capacity on entry and the key's length on return: 16 is refused, 64
    // comes back as 32.
    if (name_len == 0 || *key_len < 32)
        return -22;
    const Key32 k = fake_derived_key(std::string(reinterpret_cast<const char *>(name), name_len));
    std::memcpy(key, k.data(), k.size());
    *key_len = 32;
    return 0;
}
