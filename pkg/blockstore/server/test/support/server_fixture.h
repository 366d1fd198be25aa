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
#include "partition_client.h"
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
    // Puts a file into the "rom" name space the server's process sees.
    void put_rom_file(const std::string &name, const std::vector<uint8_t> &bytes);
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

}  // namespace storage_test
