// Every DER reader of the library, run on one buffer: each starts at its
// front, and releases what it made. Shared by the reader tests and the DER
// fuzz target.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>

#include "vkcrypto/asn1.h"
#include "vkcrypto/rsa.h"

namespace vktest {

// Calls each reader on buf; after each, checked(cursor) is handed where the
// reader left its cursor.
inline void for_each_der_reader(const unsigned char *buf, uint32_t size,
                                const std::function<void(const unsigned char *cursor)> &checked)
{
    uint32_t len;
    int32_t val, sum;
    const std::function<void(const unsigned char **)> readers[] = {
        [&](const unsigned char **p) { readAsnLength(p, size, &len); },
        [&](const unsigned char **p) { readAsnSequence(p, size, &len); },
        [&](const unsigned char **p) { readAsnSet(p, size, &len); },
        [&](const unsigned char **p) { readAsnSmallInt(p, size, &val); },
        [&](const unsigned char **p) { readAsnOidSum(p, size, &sum, 1, &len); },
        [&](const unsigned char **p) { readAsnAlgorithmId(p, size, &sum, &len); },
        [&](const unsigned char **p) { readAsnAlgorithmIdLoose(p, size, &sum, &len); },
        [&](const unsigned char **p) {
            pstm_t big{};
            readAsnBigInt(nullptr, p, size, &big);
            pstm_clear(&big);
        },
        [&](const unsigned char **p) {
            unsigned char *out = nullptr;
            if (readAsnOctetStringChunks(nullptr, p, size, &out, &len) == 0)
                std::free(out);
        },
        [&](const unsigned char **p) {
            psRsaKey_t key;
            getAsnRsaPubKey(nullptr, p, size, &key);
            pstm_clear_list(&key.N, &key.e);
        },
    };
    for (const auto &read : readers) {
        const unsigned char *p = buf;
        read(&p);
        checked(p);
    }
}

}  // namespace vktest
