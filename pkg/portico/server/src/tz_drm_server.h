// "TZ_drm_int": secure interrupt configuration through the monitor.
#pragma once

#include "platform/server.h"

namespace portico {

class TZ_drm_server : public plat::Server_object {
public:
    // Bytes: length n, one unused byte, then n data bytes (at most 32 used):
    // opcode, u32 interrupt number, u32 argument, little-endian, unaligned.
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
};

}  // namespace portico
