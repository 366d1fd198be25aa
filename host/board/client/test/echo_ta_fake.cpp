/*
 * Plays the far end of a call: on_block copies a request block and the buffers it refers to out of
 * RAM, records it, lets answer change a copy and writes the results back in place. answer picks
 * the reply by command and function and leaves the parameter changes to echo. Memory references
 * must lie in a range found among the loader's recorded requests, so the pool has to be registered
 * first. attach must come before the first block, since ram_ starts null.
 */
#include "echo_ta_fake.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace teec_test {
namespace {

// The request block, read with the format's own offsets.
constexpr uint64_t header = 32;
constexpr uint64_t param = 32;
constexpr uint32_t max_params = 8;

constexpr uint32_t ok = 0;
constexpr uint32_t bad_parameters = 0xFFFF0006;
constexpr uint32_t not_found = 0xFFFF0008;
constexpr uint32_t short_buffer = 0xFFFF0010;
constexpr uint32_t target_dead = 0xFFFF3024;
constexpr uint32_t origin_tee = 3;
constexpr uint32_t origin_ta = 4;

uint64_t le(const uint8_t *p, unsigned n)
{
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i)
        v |= uint64_t{p[i]} << (8 * i);
    return v;
}

void put(uint8_t *p, uint64_t v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool is_memref(uint64_t attr)
{
    // The low byte alone decides here, so 0x101 counts as 1, a value; echo compares the whole
    // attribute.
    return (attr & 0xFF) >= 9 && (attr & 0xFF) <= 11;
}

}  // namespace

bool Echo_ta_fake::in_pool(uint64_t pa, uint64_t n) const
{
    for (const auto &r : loader_.requests())
        if (r.size() == 4 && r[0] == 2) {
            const uint64_t base = r[1] | uint64_t{r[2]} << 32;
            // Subtracting keeps huge values from wrapping: with base 0x1000 and size 0x100, pa
            // 0x10F0 and n 0x20 fail because 0xF0 exceeds 0xE0.
            if (pa >= base && n <= r[3] && pa - base <= r[3] - n)
                return true;
        }
    return false;
}

void Echo_ta_fake::on_block(uint64_t pa, uint32_t)
{
    uint8_t h[header];
    if (!ram_->read(pa, h))
        return;
    Seen_block b{static_cast<uint32_t>(le(h, 4)),
                 static_cast<uint32_t>(le(h + 4, 4)),
                 static_cast<uint32_t>(le(h + 8, 4)),
                 static_cast<uint32_t>(le(h + 20, 4)),
                 static_cast<uint32_t>(le(h + 24, 4)),
                 static_cast<uint32_t>(le(h + 28, 4)),
                 {}};
    if (b.num_params > max_params)
        return;
    std::vector<uint8_t> p(param * b.num_params);
    if (!ram_->read(pa + header, p))
        return;
    for (uint32_t i = 0; i < b.num_params; ++i) {
        const uint8_t *e = &p[param * i];
        Seen_param sp{le(e, 8), le(e + 8, 8), le(e + 16, 8), le(e + 24, 8), {}};
        if (is_memref(sp.attr)) {
            std::lock_guard g(lock_);
            // Tested before the resize, so no reference allocates more than 16 MiB. A refused one
            // drops the whole block, neither recorded nor answered.
            if (!in_pool(sp.a, sp.b) || sp.b > (1u << 24)) {
                ++outside_pool_;
                return;
            }
            sp.bytes.resize(sp.b);
            ram_->read(sp.a, sp.bytes);
        }
        b.params.push_back(std::move(sp));
    }
    {
        // Recorded before answering, so a block that hangs in func 5 already shows in seen(). The
        // lock must be dropped first, because answer takes the same non-recursive mutex.
        std::lock_guard g(lock_);
        seen_.push_back(b);
    }
    Seen_block answered = b;
    answer(answered);
    if (b.cmd == 1 && b.func == 3)
        return;  // lost on the way
    put(h + 8, answered.session, 4);
    put(h + 20, answered.ret, 4);
    put(h + 24, answered.ret_origin, 4);
    ram_->write(pa, h);
    // attr and c go back as read. bytes keeps its arrival size even where b was halved or raised,
    // so the write stays within the original buffer.
    for (uint32_t i = 0; i < b.num_params; ++i) {
        const Seen_param &sp = answered.params[i];
        uint8_t *e = &p[param * i];
        put(e + 8, sp.a, 8);
        put(e + 16, sp.b, 8);
        if (is_memref(sp.attr))
            ram_->write(sp.a, sp.bytes);
    }
    ram_->write(pa + header, p);
}

void Echo_ta_fake::echo(Seen_block &b, uint32_t first)
{
    for (uint32_t i = first; i < b.params.size(); ++i) {
        Seen_param &p = b.params[i];
        const uint32_t n = i - first;
        switch (p.attr) {
        case 2:
            p.a = 0xA0 + n;
            p.b = 0xB0 + n;
            break;
        case 3:
            p.a = static_cast<uint32_t>(p.a + 1);
            p.b = static_cast<uint32_t>(p.b + 1);
            break;
        case 10:
            // Rounds down: a size of 5 becomes 2, and bytes 0 and 1 turn into 0x40 and 0x41.
            p.b /= 2;
            for (uint64_t k = 0; k < p.b; ++k)
                p.bytes[k] = static_cast<uint8_t>(0x40 + k);
            break;
        case 11:
            std::reverse(p.bytes.begin(), p.bytes.end());
            break;
        default:
            break;
        }
    }
}

void Echo_ta_fake::answer(Seen_block &b)
{
    // A unique_lock, because func 5 waits on it: the wait frees the mutex, so release() and seen()
    // get through meanwhile.
    std::unique_lock g(lock_);
    b.ret_origin = origin_tee;
    switch (b.cmd) {
    case 0: {
        uint8_t uuid[16];
        if (b.params.size() >= 2) {
            put(uuid, b.params[0].a, 8);
            put(uuid + 8, b.params[0].b, 8);
        }
        // The count is tested first, as uuid is filled only when both parameters are present.
        if (b.params.size() < 2 || b.params[0].attr != 0x101 || b.params[1].attr != 0x101) {
            b.ret = bad_parameters;
        } else if (!std::equal(echo_ta.begin(), echo_ta.end(), uuid)) {
            b.ret = not_found;
            b.session = 0;
        } else {
            // Numbers count up from 0x100 and closing gives none back, so a closed session fails
            // the lookup in cmd 1.
            b.session = next_session_++;
            sessions_.insert(b.session);
            echo(b, 2);
            b.ret = ok;
            b.ret_origin = origin_ta;
        }
        break;
    }
    case 1:
        if (!sessions_.count(b.session)) {
            b.ret = bad_parameters;
        } else if (b.func == 1) {
            echo(b, 0);
            b.ret = ok;
            b.ret_origin = origin_ta;
        } else if (b.func == 2) {
            for (Seen_param &p : b.params)
                if (p.attr == 10 || p.attr == 11)
                    p.b += 16;
            b.ret = short_buffer;
            b.ret_origin = origin_ta;
        } else if (b.func == 4) {
            b.ret = target_dead;
        } else if (b.func == 5) {
            // Bounded, so that a test that never releases it still ends.
            release_.wait_for(g, std::chrono::seconds(30), [this] { return released_; });
            b.ret = ok;
        }
        break;
    case 2:
        sessions_.erase(b.session);
        b.ret = ok;
        break;
    default:
        break;
    }
}

void Echo_ta_fake::release()
{
    {
        // Set under the lock, so a waiter cannot find the flag false, miss the notify and sleep on
        // until its timeout.
        std::lock_guard g(lock_);
        released_ = true;
    }
    release_.notify_all();
}

std::vector<Seen_block> Echo_ta_fake::seen() const
{
    std::lock_guard g(lock_);
    return seen_;
}

unsigned Echo_ta_fake::outside_pool() const
{
    std::lock_guard g(lock_);
    return outside_pool_;
}

std::set<uint32_t> Echo_ta_fake::open_sessions() const
{
    std::lock_guard g(lock_);
    return sessions_;
}

}  // namespace teec_test
