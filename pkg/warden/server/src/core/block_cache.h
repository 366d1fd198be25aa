// The cache of RPMB blocks through which every record of the store is read
// and written. A block is read once; a block whose read failed is read again
// at its next use and is never written back, so what the device holds is
// never replaced by bytes that were not read from it.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include "core/rpmb_access.h"

struct Store_block {
    uint32_t number;
    uint8_t data[store_block_size];
    bool dirty;
    bool loaded;
};

class Block_cache {
public:
    // How often a failed read is tried again before the block counts as unreadable.
    static constexpr int read_attempts = 3;

    // The cached block of that number (made on first use); with load, a block
    // not yet read is read now. Never null; check loaded.
    Store_block &get_block(uint32_t number, bool load);
    // Writes a dirty block and clears its flag. 0; -1 for a block that was
    // never read (nothing is written); the library's error (still dirty).
    int write_back(Store_block &block);
    // Forgets every block: the next use reads the device again.
    void drop();

private:
    std::mutex lock_;
    std::list<Store_block> blocks_;
};
