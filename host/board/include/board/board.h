// The device: boots the secure side from a configuration and plays
// everything around it (RAM, kernel, monitor, start script, outside
// services). Tests use it to act as the normal world and to inspect the
// device.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/console.h"
#include "board/device_config.h"
#include "board/monitor.h"
#include "board/nw_ram.h"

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
  static std::unique_ptr<Board> boot(const std::filesystem::path& config, std::string& error, bool echo = false);

  // Shuts down: nothing of the device is left running.
  ~Board();

  const Device_config& config() const;
  Console& console();
  Monitor& monitor();
  Nw_ram& ram();

  // Raises the interrupt bound to number through "icu"; false when none is.
  bool raise_irq(uint32_t number);
  // Changes the kernel-published words.
  void set_log_word(uint32_t value);
  void set_platform_word(uint32_t value);
  uint32_t log_word() const;
  // The normal world's side of the queues: called (on a board thread) when
  // the secure side reports its queues set up and at each of its
  // notifications. Replaces the previous hooks.
  struct Normal_world_hooks {
    std::function<void()> queues_ready;
    std::function<void()> notify;
  };
  void set_normal_world(Normal_world_hooks hooks);
  // Messages the capability manager's target (uuid, kind) received.
  std::vector<std::vector<uint32_t>> capmgr_messages(const Tee_uuid& uuid, uint32_t kind) const;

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
