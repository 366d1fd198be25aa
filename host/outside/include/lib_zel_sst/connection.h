// The storage client library's connections: one open partition of the
// storage server per program and partition name, shared and counted, since
// a partition allows one open pipe. A connection holds the pipe gate and the
// partition's shared buffer; its lock gives one caller at a time the buffer.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cap.h"

namespace zel_sst {

// A pipe reply: the status and the payload.
struct Reply {
    int32_t status = 0;
    std::vector<uint8_t> payload;
};

class Connection {
public:
    Connection(std::string name, uint8_t level) : name_(std::move(name)), level_(level) {}
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Opens the partition and maps its buffer: 0, -2 without a capability
    // of the name, -16 while another program holds it, the server's answer,
    // or -2000 minus the IPC error code.
    int open();
    void close();

    const std::string &name() const { return name_; }
    uint8_t level() const { return level_; }
    uint8_t *buffer() const { return buffer_; }
    uint32_t buffer_size() const { return buffer_size_; }

    // One pipe request with its operand bytes: 0 with the reply, or the
    // IPC failure (-2000 minus its code) or -39 for a reply that is not one.
    int request(uint8_t op, const std::vector<uint8_t> &operands, Reply &reply);

    // Held by whoever uses the buffer.
    std::mutex lock;

private:
    std::string name_;
    uint8_t level_;
    plat::Cap pipe_ = plat::invalid_cap;
    plat::Cap buffer_ds_ = plat::invalid_cap;
    uint8_t *buffer_ = nullptr;
    uint32_t buffer_size_ = 0;
};

// The program's connection to the named partition, opened on its first
// holder; each acquire is matched by one release, the last closes it. 0 with
// the connection, or open's failure.
int acquire(const std::string &name, uint8_t level, Connection **out);
void release(Connection *connection);
// The connection behind a number that Sst_Open gave out, or null.
Connection *by_id(uint32_t id);
uint32_t id_of(const Connection *connection);

}  // namespace zel_sst
