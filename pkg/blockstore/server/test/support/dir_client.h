// A client of a directory partition: the command record written into the
// mapped buffer and operation 64 on the pipe, as another task sends it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "partition_client.h"

namespace storage_test {

class Dir_client {
public:
    explicit Dir_client(plat::Cap gate) : pipe_(gate) {}
    // Opens the partition and maps its buffer.
    bool open();
    Partition_client &pipe() { return pipe_; }
    uint8_t *buffer() const { return buffer_; }

    struct Outcome {
        int32_t status = 0;  // of operation 64
        int32_t result = 0;
        int32_t error = 0;
    };
    // One command: words at 16, 20 and 24, data at 32; result and errno
    // preset to 0x5A5A5A5A so that an untouched field shows.
    Outcome run(uint32_t command, uint32_t arg0 = 0, uint32_t arg1 = 0, uint32_t arg2 = 0,
                const std::string &data = {});
    std::vector<uint8_t> data(size_t n) const;
    uint64_t handle_at_24() const;

    // The usual commands, with names from the partition's directory.
    int32_t open_file(const std::string &name, uint32_t flags, uint32_t mode = 0600);
    int32_t write(int32_t fd, const std::string &bytes);
    std::string read(int32_t fd, uint32_t n);
    int32_t close(int32_t fd);

    static constexpr int32_t untouched = 0x5A5A5A5A;

private:
    Partition_client pipe_;
    uint8_t *buffer_ = nullptr;
};

}  // namespace storage_test
