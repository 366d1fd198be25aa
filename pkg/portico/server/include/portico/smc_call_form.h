// The call form of the secure-monitor call object: one IPC call with the
// platform's task protocol label and three counted words. MR3 and MR4 lie
// beyond the counted words and carry the arguments all the same. After a
// successful call the monitor's result words are in the caller's message
// registers, at places fixed per function id, until its next IPC.
#pragma once

#include <cstdint>

#include "platform/cap.h"
#include "platform/ipc.h"
#include "platform/utcb.h"

namespace portico {

inline constexpr int smc_call_label = -11;
inline constexpr unsigned smc_call_words = 3;

// Flexpage words of MR1: the gate's result buffer, and the word that names
// no buffer (the entropy source's, and the storage server's on the host).
inline constexpr uint32_t smc_flexpage_gate = 0x410;
inline constexpr uint32_t smc_flexpage_none = 0x310;

inline plat::Msgtag smc_invoke(plat::Cap object, uint32_t flexpage, uint32_t id, uint32_t a1, uint32_t a2)
{
    uint32_t *mr = plat::utcb().mr;
    mr[0] = 0;
    mr[1] = flexpage;
    mr[2] = id;
    mr[3] = a1;
    mr[4] = a2;
    return plat::call(object, plat::Msgtag(smc_call_label, smc_call_words));
}

}  // namespace portico
