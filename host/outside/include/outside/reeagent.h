// The normal-world agent messenger: a program's start-up report. The report
// reaches the gate's main thread as a status word through "TZ_msg".
#pragma once

#include <cstdint>

extern "C" {

// Sends a report of the given kind; kind 1 is a start-up status, whose word
// the gate receives as is (0: the program serves). 0 when delivered; -2
// without "TZ_msg", -22 for another kind, the gate's refusal, or -2000 minus
// the IPC error code.
int send_msg_2_reeagent(uint32_t kind, uint32_t status);
}
