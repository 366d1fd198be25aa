// The default device's files, embedded at build time.
#pragma once

namespace board {

extern const char default_device_conf[];
extern const char default_start_description[];
extern const char default_rom_dir[];
// The signed TA images of the normal world.
extern const char default_ta_dir[];

}  // namespace board
