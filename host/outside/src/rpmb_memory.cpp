/*
 * Keeps an RPMB area in process memory behind the rpmb_ calls and lets a caller arm failures in
 * it. One Device, guarded by its lock, holds contents, bracket, power and fault settings. A
 * transfer passes check_transfer, then the counter and fault tests, and only then touches the
 * blocks. Faults are armed relative to the counters at that moment, so they must be set before the
 * calls they should hit; reset clears both.
 */
#include "vkrpmb/rpmb_memory.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "vkrpmb/rpmb.h"

namespace {

// A window of call or block numbers that fail: [first, first + count).
struct Fault_window {
    uint64_t first = 0;
    uint64_t count = 0;
    // Compares by distance, since first + count could overflow. With first 5 and count 2, numbers
    // 5 and 6 hit and 7 does not (7 - 5 = 2); a count of 0 hits nothing.
    bool hits(uint64_t n) const { return count != 0 && n >= first && n - first < count; }
};

struct Device {
    std::mutex lock;
    uint32_t block_size = 256;
    uint32_t block_count = 1024;
    std::vector<uint8_t> blocks = std::vector<uint8_t>(size_t{1024} * 256);
    int open_result = 0;
    int key_status = RPMB_KEY_MATCHED;
    bool open = false;
    bool power = true;
    uint64_t reads = 0;   // read calls since reset
    uint64_t writes = 0;  // block writes since reset (attempted ones included)
    Fault_window read_faults;
    Fault_window write_faults;
    bool cut_armed = false;
    uint64_t cut_at = 0;  // the block write number that finds the power gone

    void clear_faults()
    {
        read_faults = {};
        write_faults = {};
        cut_armed = false;
    }
};

Device &device()
{
    static Device d;
    return d;
}

// Checks the state shared by the calls of a bracket.
int bracket_state(const Device &d)
{
    if (!d.power)
        return RPMB_ERR_NO_DEVICE;
    return d.open ? 0 : RPMB_ERR_NOT_OPEN;
}

// A value of the device, inside an open bracket.
template <typename Value>
int answer_in_bracket(Value value)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    const int state = bracket_state(d);
    return state != 0 ? state : value(d);
}

// A read or write inside an open bracket and inside the area.
int check_transfer(const Device &d, uint32_t first, const void *buf, uint32_t len)
{
    if (int state = bracket_state(d); state != 0)
        return state;
    if (buf == nullptr || len == 0 || len % d.block_size != 0)
        return RPMB_ERR_ARG;
    const uint64_t n = len / d.block_size;
    // The first test keeps the unsigned block_count - first from wrapping. In 1024 blocks, first
    // 1023 leaves room for 1, so n 2 is refused.
    return first <= d.block_count && n <= d.block_count - first ? 0 : RPMB_ERR_ARG;
}

}  // namespace

extern "C" {

int rpmb_open(void)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    if (!d.power)
        return RPMB_ERR_NO_DEVICE;
    if (d.open)
        return RPMB_ERR_BUSY;
    if (d.open_result != 0)
        return d.open_result;
    d.open = true;
    return 0;
}

// Ends the bracket in each case but reports the state found before, so a close after a power cut
// answers RPMB_ERR_NO_DEVICE.
int rpmb_close(void)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    const int state = bracket_state(d);
    d.open = false;
    return state;
}

int rpmb_get_block_space_limit(void)
{
    return answer_in_bracket([](const Device &d) { return static_cast<int>(d.block_size); });
}

int rpmb_get_block_count(void)
{
    return answer_in_bracket([](const Device &d) { return static_cast<int>(d.block_count); });
}

int rpmb_get_key_status(void)
{
    return answer_in_bracket([](const Device &d) { return d.key_status; });
}

int rpmb_cp_read_blocks(uint32_t first_block, void *buf, uint32_t len)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    if (int refused = check_transfer(d, first_block, buf, len); refused != 0)
        return refused;
    // Counted before the test, so a failed read uses up its number too.
    if (d.read_faults.hits(++d.reads))
        return RPMB_ERR_IO;
    std::memcpy(buf, d.blocks.data() + size_t{first_block} * d.block_size, len);
    return 0;
}

int rpmb_cp_write_blocks(uint32_t first_block, const void *buf, uint32_t len)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    if (int refused = check_transfer(d, first_block, buf, len); refused != 0)
        return refused;
    const auto *src = static_cast<const uint8_t *>(buf);
    // Blocks land one by one, so a call can stop half way: if the third of four fails, the first
    // two are stored, the last two keep their old bytes and writes has grown by 3.
    for (uint32_t i = 0; i < len / d.block_size; ++i) {
        const uint64_t n = ++d.writes;
        // Tested ahead of write_faults. A cut also ends the bracket, and later calls answer
        // RPMB_ERR_NO_DEVICE until power_on or reset.
        if (d.cut_armed && n >= d.cut_at) {
            d.power = false;
            d.open = false;
            return RPMB_ERR_NO_DEVICE;
        }
        if (d.write_faults.hits(n))
            return RPMB_ERR_IO;
        std::memcpy(d.blocks.data() + (size_t{first_block} + i) * d.block_size,
                    src + size_t{i} * d.block_size, d.block_size);
    }
    return 0;
}
}

namespace rpmb_memory {

void reset(uint32_t block_count, uint32_t block_size)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    d.block_size = block_size;
    d.block_count = block_count;
    d.blocks.assign(size_t{block_count} * block_size, 0);
    d.open_result = 0;
    d.key_status = RPMB_KEY_MATCHED;
    d.open = false;
    d.power = true;
    d.reads = 0;
    d.writes = 0;
    d.clear_faults();
}

void set_open_result(int result)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    d.open_result = result;
}

void set_key_status(int status)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    d.key_status = status;
}

void fail_reads(uint32_t nth, uint32_t count)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    // nth counts from 1: after 4 reads, nth 1 and count 2 make reads 5 and 6 fail. A new window
    // replaces the old one.
    d.read_faults = {d.reads + nth, count};
}

void fail_block_writes(uint32_t nth, uint32_t count)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    d.write_faults = {d.writes + nth, count};
}

void cut_power_after(uint32_t block_writes)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    d.cut_armed = true;
    // After 10 block writes, an argument of 2 gives 13: blocks 11 and 12 land, the 13th finds no
    // power.
    d.cut_at = d.writes + block_writes + 1;
}

// The stored blocks, the counters, the open result and the key status outlive the cut; the bracket
// must be opened anew and armed faults are gone.
void power_on()
{
    Device &d = device();
    std::lock_guard g(d.lock);
    d.power = true;
    d.open = false;
    d.clear_faults();
}

bool powered()
{
    Device &d = device();
    std::lock_guard g(d.lock);
    return d.power;
}

std::vector<uint8_t> block(uint32_t number)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    if (number >= d.block_count)
        return {};
    const auto *p = d.blocks.data() + size_t{number} * d.block_size;
    return {p, p + d.block_size};
}

// Works without bracket or power and is not counted. Short data leaves the block's tail as it was,
// longer data is cut at block_size, and a number outside the area is ignored.
void set_block(uint32_t number, const std::vector<uint8_t> &data)
{
    Device &d = device();
    std::lock_guard g(d.lock);
    if (number < d.block_count)
        std::memcpy(d.blocks.data() + size_t{number} * d.block_size, data.data(),
                    std::min<size_t>(data.size(), d.block_size));
}

uint32_t block_writes()
{
    Device &d = device();
    std::lock_guard g(d.lock);
    return static_cast<uint32_t>(d.writes);
}

uint32_t read_calls()
{
    Device &d = device();
    std::lock_guard g(d.lock);
    return static_cast<uint32_t>(d.reads);
}

bool bracket_open()
{
    Device &d = device();
    std::lock_guard g(d.lock);
    return d.open;
}

}  // namespace rpmb_memory
