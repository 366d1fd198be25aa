// The device: boots the secure side from a configuration and plays
// everything around it (RAM, kernel, monitor, start script, outside
// services). Tests use it to act as the normal world and to inspect the
// device.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/console.h"
#include "board/device_config.h"
#include "board/monitor.h"
#include "board/nw_ram.h"
#include "normal_world/rpmb_device.h"
#include "nw_queues/normal_world_queues.h"
#include "platform/server.h"

namespace board {

class Board {
public:
    // Boots the device of the configuration file (the device's directory is
    // the file's). Null with error set when the configuration or the start
    // description is refused or the device cannot be made. echo copies the
    // console to standard output. The start description names the board's
    // own services "board:TZ_sem", "board:memory_client",
    // "board:memory_client_ns", "board:rom", "board:icu", "board:TZ_capmgr"
    // and "board:ned_goon_signal".
    // prepare runs once the device is made, before its first program
    // starts (tests set monitor faults there). services: more services of
    // the board, named "board:<name>" (tests stand in for programs with them).
    static std::unique_ptr<Board> boot(const std::filesystem::path &config, std::string &error,
                                       bool echo = false, const std::function<void(Board &)> &prepare = {},
                                       const std::map<std::string, plat::Server_object *> &services = {});

    // Shuts down: nothing of the device is left running.
    ~Board();

    const Device_config &config() const;
    Console &console();
    Monitor &monitor();
    Nw_ram &ram();

    // Raises the interrupt bound to number through "icu"; false when none is.
    bool raise_irq(uint32_t number);
    // Changes the kernel-published words.
    void set_log_word(uint32_t value);
    void set_platform_word(uint32_t value);
    uint32_t log_word() const;
    // The normal world. At boot the device writes its side of the rings into
    // the queue memory (P a third of it: part 0 holds (P - 64) / 64 - 2
    // entries, parts 1 and 2 (P - 64) / 64); the secure side's call 0xb2000007
    // writes part 0's header again, its call 0x33000002 drains part 1.
    //
    // Posts request into part 0 with a cookie of its own and raises the queue
    // interrupt; the cookie, or none when part 0 stayed full beyond timeout.
    // Nothing is to be posted before the call 0xb2000007.
    std::optional<uint64_t> post(const nwq::Nq_entry &request, std::chrono::milliseconds timeout);
    // The secure side's answer (the request entry itself) to the request of
    // that cookie, once; none on timeout.
    std::optional<nwq::Nq_entry> wait_answer(uint64_t cookie, std::chrono::milliseconds timeout);
    // Hands the file-service window at pa over with request 0x41/8; from then
    // on the file agent runs the secure side's doorbells on it in the device's
    // sandbox directory. True once the secure side answered; false without a
    // request once a window was handed over, or for a window the gate refuses
    // (size below the window's minimum or above 4 GiB, pa not page-aligned,
    // not all non-secure RAM).
    bool give_window(uint64_t pa, uint64_t size, std::chrono::milliseconds timeout);
    // Whether the secure side has reported its queues set up (call
    // 0xb2000007), waiting for it at most timeout.
    bool wait_queues_ready(std::chrono::milliseconds timeout);
    // What the normal world's driver does at boot once the queues are set
    // up: hands over a file-service window of the least size, in non-secure
    // RAM after the queue memory and the shared pool, then sends command
    // 0x42, which the secure side answers when its core-TEE phase has
    // finished; then registers the shared pool (0x43/2) and serves the TEE
    // client library's contexts on client_device(). True once all of it is
    // answered and served (a device without a pool has no client side).
    bool boot_normal_world(std::chrono::milliseconds timeout);
    // The normal world's RPMB device behind "/dev/rpmb0"; its state lives in
    // the device directory's "rpmb0.state".
    nw::Rpmb_device &rpmb();
    // A normal-world property the secure side set ("rpmb", "rpmb.flag").
    std::optional<std::string> property(const std::string &name) const;
    // The socket of the TEE driver that client contexts connect to.
    std::filesystem::path client_device() const;
    // The latest messages the capability manager's target (uuid, kind) received.
    std::vector<std::vector<uint32_t>> capmgr_messages(const Tee_uuid &uuid, uint32_t kind) const;

    // A copy of the start description's gate of that name (without the
    // server and delete rights; the caller frees it), so that a test or a
    // bench can call a program's gate as a program holding it would. Invalid
    // once the board has let go of the gate; in prepare it holds every gate.
    plat::Cap copy_gate(const std::string &name) const;

    // Process ids of the device's processes that still run.
    std::vector<int> processes() const;
    // Stops every program; true once no process of the device is left.
    bool shutdown(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    struct Parts;
    explicit Board(std::unique_ptr<Parts> p);
    std::unique_ptr<Parts> p_;
};

}  // namespace board
