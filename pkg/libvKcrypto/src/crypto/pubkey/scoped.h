// Big-integer records and byte buffers owned by a scope; both are wiped when
// the scope ends.
#pragma once

#include <cstddef>
#include <vector>

#include "vkcrypto/core.h"
#include "vkcrypto/pstm.h"

namespace pubkey_detail {

struct ScopedInt {
    pstm_t v{};
    ScopedInt() = default;
    ScopedInt(const ScopedInt &) = delete;
    ScopedInt &operator=(const ScopedInt &) = delete;
    ~ScopedInt() { pstm_clear(&v); }
};

// Zeroed bytes of a secret (at least one byte, so data() is never NULL).
struct WipedBytes {
    std::vector<unsigned char> bytes;
    explicit WipedBytes(size_t len) : bytes(len > 0 ? len : 1) {}
    WipedBytes(const WipedBytes &) = delete;
    WipedBytes &operator=(const WipedBytes &) = delete;
    ~WipedBytes() { memset_s(bytes.data(), bytes.size(), 0, bytes.size()); }
    unsigned char *data() { return bytes.data(); }
};

}  // namespace pubkey_detail
