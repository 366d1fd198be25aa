// The normal world's RPMB device node: an eMMC replay-protected memory block
// as the JEDEC standard describes it. The authentication key is programmed
// once; an authenticated write needs the right MAC and write counter and
// raises the counter; an authenticated read echoes the request's nonce;
// every answer carries a result code and, once a key exists, its MAC. A
// write of several frames is a reliable write: all of it or nothing.
//
// The key, the counter and the blocks live in a state file, so the device
// survives a reboot. Tests make it lose power, corrupt answers or answer a
// result code of their choice.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "normal_world/device_node.h"

namespace nw {

class Rpmb_store;

class Rpmb_device final : public Device_node {
public:
    // A change made to the answers of authenticated writes and reads: after
    // skip answers pass, the next count answers get it.
    struct Fault {
        enum class Kind {
            bad_mac,      // the MAC is wrong
            bad_nonce,    // the nonce is not the request's
            bad_counter,  // the write counter is one more than it is (MAC right)
            result,       // the request is not carried out; the answer carries this result
        };
        Kind kind = Kind::result;
        uint16_t result = 0;
        unsigned skip = 0;
        unsigned count = 1;
    };

    // The device of the state file, made (erased, no key) when missing.
    // max_write_blocks: the largest reliable write, in blocks. None with
    // error set when the file cannot be used or holds another size.
    static std::unique_ptr<Rpmb_device> open(const std::filesystem::path &file, uint32_t blocks,
                                             uint32_t max_write_blocks, std::string &error);
    ~Rpmb_device() override;

    int control(uint32_t request, std::span<uint8_t> data) override;

    // After that many more block writes the device loses power: the write
    // that reaches the count is kept but not answered, one that would pass it
    // is not carried out, and every later request fails until the device is
    // opened again.
    void cut_power_after(unsigned block_writes);
    void add_fault(const Fault &fault);
    void clear_faults();

    bool powered() const;
    bool key_programmed() const;
    uint32_t write_counter() const;
    uint32_t block_count() const;
    std::array<uint8_t, 256> block(uint32_t address) const;
    // Blocks written since the device was opened.
    uint64_t block_writes() const;

private:
    Rpmb_device(std::unique_ptr<Rpmb_store> store, uint32_t max_write_blocks);
    int program_key(std::span<uint8_t> frame);
    int write(std::span<uint8_t> frames);
    int read(std::span<uint8_t> frames);
    std::optional<Fault> next_fault();
    void seal(std::span<uint8_t> frames, const std::optional<Fault> &fault) const;

    mutable std::mutex lock_;
    std::unique_ptr<Rpmb_store> store_;
    uint32_t max_write_blocks_;
    std::optional<uint64_t> power_budget_;
    bool dead_ = false;
    uint64_t block_writes_ = 0;
    std::deque<Fault> faults_;
};

}  // namespace nw
