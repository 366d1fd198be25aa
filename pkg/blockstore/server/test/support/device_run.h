// A booted device for tests of the storage server's clients: the default
// device's key server, gate and storage server (its start blocks and
// partition file) and one client program, started by the start script with
// the capabilities it names. The client reports once it runs, waits for
// its interrupt (raised once the normal world has booted), does its work
// and prints "<name>: done". The device directory (and with it the RPMB
// device's state) survives the runs of one Device_run.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "board/board.h"

namespace storage_test {

struct Device_programs {
    std::string kernite, portico, blockstore;
    std::string rom_dir;    // the default device's rom/
    std::string start_dir;  // the default device's start blocks
};

class Device_run {
public:
    explicit Device_run(Device_programs programs);
    ~Device_run();
    Device_run(const Device_run &) = delete;
    Device_run &operator=(const Device_run &) = delete;

    // Boots with client (name, executable) started with its arguments and
    // extra "cap <name> <gate>" lines; returns once it printed done.
    bool run(const std::string &name, const std::string &program, const std::string &args,
             const std::vector<std::string> &caps, const std::string &conf_extra = {});
    bool seen(const std::string &text);
    // Ends the device (its console printed when the test failed).
    void stop(bool print_console);
    board::Board &device() { return *device_; }
    const std::filesystem::path &dir() const { return dir_; }

    static constexpr std::chrono::seconds patience{20};  // a bound for waits
    static constexpr uint32_t client_irq = 60;

private:
    Device_programs programs_;
    std::filesystem::path dir_;
    std::unique_ptr<board::Board> device_;
};

}  // namespace storage_test
