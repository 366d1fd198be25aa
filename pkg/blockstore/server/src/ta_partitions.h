// Per-TA partitions: a directory partition and, when the TA asks for RPMB
// space, an RPMB partition from the per-TA pool, both named after the TA's
// UUID and served like the configured partitions. The RPMB range of each TA
// is recorded in the binding area, so that the TA finds its data after a
// restart.
#pragma once

#include <cstdint>
#include <string>

#include "binding_area.h"

namespace blockstore {

struct Storage;
struct partition_node;

// A TA's UUID: its 16 bytes in the GlobalPlatform layout, little-endian.
struct Ta_uuid {
    uint8_t bytes[uuid_size] = {};
};

// The partitions' name: 32 lower-case hex digits and a dot.
std::string ta_partition_name(const Ta_uuid &uuid);

struct Ta_partitions {
    partition_node *dir = nullptr;
    partition_node *rpmb = nullptr;  // for a size that is not 0
};

// Makes or finds the TA's partitions for an RPMB size (at most 0x32000,
// rounded up to 256 bytes). A larger size than the TA has grows its range:
// the data is moved so that it still decrypts, and only then is the binding
// changed; when that cannot be done the grow is refused and the old range
// kept. A failure undoes only what this request made. 0, -2, -5, -12.
int make_ta_partitions(Storage &s, const Ta_uuid &uuid, uint32_t rpmb_size, Ta_partitions &out);

// Destroys the TA's per-TA partitions (RPMB first; never a configured one):
// open pipes are closed and their key states wiped. The binding stays.
void remove_ta_partitions(Storage &s, const Ta_uuid &uuid);

}  // namespace blockstore
