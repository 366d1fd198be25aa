// A TA loader that stands in for the real one behind the gate: the loader
// gate and its handler gates (Fake_loader), and a handler that decodes each
// request block from the device's RAM on its own (the offsets and values of
// the published OP-TEE message format) and answers as one echo TA would:
//
//   open  the echo UUID: a new session, origin TA; another UUID: not found
//   func 1 echo: value out {0xA0 + i, 0xB0 + i}, value inout +1 each,
//          memref inout reversed, memref out half its size of 0x40, 0x41...
//   func 2 short buffer: every output memref needs 16 bytes more
//   func 3 lost: the block is left as it came
//   func 4 the TA died
//   func 5 the TA hangs until released
//   close  the session ends
//
// Each block is recorded as it arrived.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "board/nw_ram.h"
#include "fake_loader.h"

namespace teec_test {

// 5ce0c432-0ab0-40e5-a056-782ca0e6aba2 in RFC 4122 octet order.
inline constexpr std::array<uint8_t, 16> echo_ta = {0x5c, 0xe0, 0xc4, 0x32, 0x0a, 0xb0, 0x40, 0xe5,
                                                    0xa0, 0x56, 0x78, 0x2c, 0xa0, 0xe6, 0xab, 0xa2};

struct Seen_param {
    uint64_t attr, a, b, c;
    std::vector<uint8_t> bytes;  // a memory reference's bytes as they arrived
};

struct Seen_block {
    uint32_t cmd, func, session, ret, ret_origin, num_params;
    std::vector<Seen_param> params;
};

class Echo_ta_fake {
public:
    Echo_ta_fake() = default;

    gate_test::Fake_loader &loader() { return loader_; }
    void attach(board::Nw_ram &ram) { ram_ = &ram; }

    std::vector<Seen_block> seen() const;
    // Memory references that did not lie in the registered pool.
    unsigned outside_pool() const;
    std::set<uint32_t> open_sessions() const;
    // Ends the hang of func 5, now and later.
    void release();

private:
    void on_block(uint64_t pa, uint32_t size);
    void answer(Seen_block &b);
    void echo(Seen_block &b, uint32_t first);
    bool in_pool(uint64_t pa, uint64_t n) const;

    board::Nw_ram *ram_ = nullptr;
    mutable std::mutex lock_;
    std::vector<Seen_block> seen_;
    std::set<uint32_t> sessions_;
    uint32_t next_session_ = 0x100;
    unsigned outside_pool_ = 0;
    bool released_ = false;
    std::condition_variable release_;
    gate_test::Fake_loader loader_{[this](uint64_t pa, uint32_t size) { on_block(pa, size); }};
};

}  // namespace teec_test
