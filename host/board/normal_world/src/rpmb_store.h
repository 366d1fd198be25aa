// The RPMB device's state file: a 64-byte header (magic, block count, key
// flag, write counter, key), then the blocks.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace nw {

class Rpmb_store {
public:
    static constexpr size_t block_size = 256;
    using Key = std::array<uint8_t, 32>;

    // The store of file, made erased when missing; none with error.
    static std::unique_ptr<Rpmb_store> open(const std::filesystem::path &file, uint32_t blocks,
                                            std::string &error);
    ~Rpmb_store();
    Rpmb_store(const Rpmb_store &) = delete;
    Rpmb_store &operator=(const Rpmb_store &) = delete;

    uint32_t blocks() const { return blocks_; }
    bool programmed() const { return programmed_; }
    const Key &key() const { return key_; }
    uint32_t counter() const { return counter_; }

    // Each returns false when the file could not be written.
    bool program(const Key &key);
    // count blocks from address, then the counter.
    bool write(uint32_t address, std::span<const uint8_t> data, uint32_t counter);
    bool read(uint32_t address, std::span<uint8_t> data) const;

private:
    Rpmb_store(int fd, uint32_t blocks) : fd_(fd), blocks_(blocks) {}
    bool load_header(std::string &error);
    bool store_header();

    int fd_;
    uint32_t blocks_;
    bool programmed_ = false;
    Key key_{};
    uint32_t counter_ = 0;
};

}  // namespace nw
