// What every task does once at start: survive writes to closed sockets, have
// enough descriptors for its capabilities, and print whole lines.
#pragma once

namespace plat::detail {

void process_setup();

}  // namespace plat::detail
