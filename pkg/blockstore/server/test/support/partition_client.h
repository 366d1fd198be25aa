// A client of a storage partition as another task holds it: open and
// close on the partition's gate, byte-packed requests on its pipe, and the
// pipe's buffer mapped.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/msg_stream.h"

namespace storage_test {

// A client of a partition: open, close, and requests on its pipe.
class Partition_client {
public:
    explicit Partition_client(plat::Cap gate) : gate_(gate) {}
    ~Partition_client();
    Partition_client(const Partition_client &) = delete;
    Partition_client &operator=(const Partition_client &) = delete;

    struct Answer {
        int label = 0;       // the result, or -2000 minus the IPC error
        unsigned words = 0;  // reply words
        uint8_t first = 0;   // the reply's first byte
        unsigned items = 0;
    };
    Answer open();
    Answer close();
    Answer admin(uint32_t opcode);
    plat::Cap pipe() const { return pipe_; }

    // A pipe request: kind, op, level, then the operand words. The reply
    // stays in the stream.
    Answer request(uint8_t kind, uint8_t op, uint8_t level, std::initializer_list<uint32_t> operands = {});
    // The status of the last pipe reply.
    int32_t status() const;
    plat::Msg_stream &reply() { return ios_; }
    // Maps the pipe's buffer (operation 2, kind 1); null when refused.
    uint8_t *map_buffer(uint8_t level);
    uint64_t buffer_size() const;
    // Operations 6 and 7 on the mapped buffer; the status.
    int32_t write(uint32_t block, const std::vector<uint8_t> &data, uint32_t type = 3);
    int32_t read(uint32_t block, uint32_t size, std::vector<uint8_t> &out, uint32_t type = 3);

private:
    Answer answer_of(plat::Msgtag t);
    void unmap();

    plat::Cap gate_;
    plat::Cap pipe_ = plat::invalid_cap;
    plat::Cap buffer_ds_ = plat::invalid_cap;
    uint8_t *buffer_ = nullptr;
    plat::Msg_stream ios_;
    std::array<uint8_t, 16> reply_head_{};
};

}  // namespace storage_test
