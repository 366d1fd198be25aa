// The default device's files, embedded at build time.
#pragma once

namespace board {

extern const char default_device_conf[];
extern const char default_start_description[];
extern const char default_rom_dir[];

}  // namespace board
