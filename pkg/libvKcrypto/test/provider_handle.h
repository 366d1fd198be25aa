// A crypto-provider handle of a test, closed at the end of the scope.
#pragma once

#include <gtest/gtest.h>

#include "vkcrypto/provider.h"

namespace vktest {

class Handle {
public:
    Handle(uint32_t cls, uint32_t alg) { EXPECT_EQ(vk_pf_cp_open(&h_, cls, alg), 0) << std::hex << alg; }
    ~Handle() { vk_pf_cp_close(h_); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    operator vk_pf_cp_ctx *() const { return h_; }

private:
    vk_pf_cp_ctx *h_ = nullptr;
};

}  // namespace vktest
