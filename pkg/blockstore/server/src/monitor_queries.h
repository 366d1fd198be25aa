// The storage server's secure-monitor queries: root-of-trust data, the
// keymaster's extended data and the RPMB mode, through a call object of its
// own.
#pragma once

#include <cstdint>

#include "platform/cap.h"

namespace blockstore {

struct Monitor_info {
    static constexpr uint32_t rot_size = 48;
    static constexpr uint32_t km4_size = 96;
    uint8_t rot_info[rot_size] = {};
    uint8_t km4_info[km4_size] = {};
    uint8_t km4_available = 0;
};

// The monitor's four result words of a call.
struct Smc_result {
    int result = 0;  // the reply label, or -2000 minus the IPC error code
    uint32_t words[4] = {};
};

// One call with function id on the call object.
Smc_result smc_query(plat::Cap object, uint32_t id);

// The root-of-trust data in three calls: 0, or the first failing call's result.
int read_root_of_trust(plat::Cap object, Monitor_info &info);
// The keymaster data when the root of trust's last word is set: its first 48
// bytes are the root of trust, three more calls give the rest. A failing call
// leaves km4_available clear.
void read_km4_info(plat::Cap object, Monitor_info &info);

}  // namespace blockstore
