// A run of whole RPMB blocks read and written as one buffer (bind data).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Data_run {
public:
    Data_run(uint32_t first_block, uint32_t block_count);

    uint32_t first_block() const { return first_; }
    uint32_t block_count() const { return count_; }
    uint32_t size() const { return static_cast<uint32_t>(buffer_.size()); }
    const uint8_t *data() const { return buffer_.data(); }

    // Reads the blocks once. 0 or -1.
    int reload();
    // The bytes as they are to be written; marks the run dirty.
    uint8_t *edit();
    // A run that is not read: its content is what edit() writes (a new run).
    void take_as_loaded() { loaded_ = true; }
    // Writes the whole buffer when dirty. 0 or -1 (still dirty).
    int commit();

private:
    uint32_t first_;
    uint32_t count_;
    bool dirty_ = false;
    bool loaded_ = false;
    std::vector<uint8_t> buffer_;
};
