// "TZ_msg": start-up status words for the main thread, and two monitor
// requests.
#pragma once

#include "platform/server.h"

namespace portico {

class TZ_msg_server : public plat::Server_object {
public:
    // {0x41, value}, {0x42}, {0x43}, {0x44}: status value, 0, 0xaa55, 0x55aa.
    // {0x45, value}: monitor request A (value 0 or none) or B (value 1).
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
};

}  // namespace portico
