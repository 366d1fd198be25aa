// The TA loader's gate as the gate's client-API handler meets it: opcode 2
// registers the pool, opcode 3 hands out one of its handler gates (or, when
// told to, the invalid capability, as when every handler stays busy), and
// each handler gate takes {0, u64 address, u32 size} for one request block.
// Every reply has label 0. What the request block holds is the test's: the
// handler passes the block's address and size on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "outside/server_thread.h"
#include "platform/server.h"

namespace gate_test {

class Fake_loader final : public plat::Server_object {
public:
    static constexpr unsigned handler_count = 4;
    using On_block = std::function<void(uint64_t pa, uint32_t size)>;

    explicit Fake_loader(On_block on_block = {});
    ~Fake_loader() override;

    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

    // Opcode 3 answers the invalid capability while set.
    void hand_out_no_gate(bool none) { no_gate_ = none; }

    // Requests on the loader gate, and on the handler gates (any of them).
    std::vector<std::vector<uint32_t>> requests() const;
    std::vector<std::vector<uint32_t>> handler_requests() const;

private:
    class Handler final : public plat::Server_object {
    public:
        explicit Handler(Fake_loader &loader) : loader_(loader) {}
        int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

    private:
        Fake_loader &loader_;
    };

    On_block on_block_;
    std::atomic<bool> no_gate_{false};
    mutable std::mutex lock_;
    std::vector<std::vector<uint32_t>> requests_;
    std::vector<std::vector<uint32_t>> handler_requests_;
    unsigned next_ = 0;
    std::vector<std::unique_ptr<Handler>> handlers_;
    std::array<plat::Cap, handler_count> gates_{};
    outside::Server_thread handler_thread_;  // last: it serves the members above
};

}  // namespace gate_test
