// The storage server started in the test process: its partition file in a
// "rom" name space, an initial capability for every partition, "TZ_msg"
// taking its report, and its main thread serving until the fixture ends.
// Clients call the partitions' gates as another task would.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "outside/rom_namespace.h"
#include "outside/server_thread.h"
#include "platform/msg_stream.h"
#include "server_thread.h"
#include "startup.h"

namespace storage_test {

// The partitions of the tests: RPMB partitions at blocks 0, 32, 48, 56, 64
// (the binding area and the pool among them), a directory partition, and
// one of a type the server does not know.
extern const char *const test_partitions;

class Server_fixture {
public:
    // Starts the server on partitions (a partition file's text); caps lists
    // the partitions that get an initial capability (all of them when
    // empty); "TZ_msg" answers the report with report_label.
    explicit Server_fixture(const std::string &partitions = test_partitions,
                            const std::vector<std::string> &caps = {}, int report_label = 0);
    ~Server_fixture();
    Server_fixture(const Server_fixture &) = delete;
    Server_fixture &operator=(const Server_fixture &) = delete;

    // start_storage_server's result.
    int started() const { return started_; }
    blockstore::Storage &storage() { return *storage_; }
    // The partition's open/close gate, as a client holds it.
    plat::Cap gate(const std::string &partition) const;
    // Runs fn under the server's lock (the server is idle then).
    void with_storage(const std::function<void(blockstore::Storage &)> &fn);
    std::vector<std::vector<uint32_t>> reports();

private:
    std::filesystem::path rom_dir_;
    std::unique_ptr<outside::Rom_namespace> rom_;
    std::unique_ptr<outside::Server_thread> rom_thread_;
    std::unique_ptr<svc_fakes::Scripted_service> msg_;
    std::map<std::string, plat::Cap> gates_;
    std::unique_ptr<blockstore::Storage> storage_;
    int started_ = 1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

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
