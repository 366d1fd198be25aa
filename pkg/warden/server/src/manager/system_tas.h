// The system TAs: six fixed identities, two of which the verification rules
// name (the agent TA and the KEYMASTER TA). The list is built in; nothing
// the normal world says adds to it.
#pragma once

#include <cstdint>

#include "tee_uuid.h"

struct System_ta {
    const char *name;
    Tee_uuid uuid;
};

const System_ta &keymaster_ta();
const System_ta &agent_ta();

// 1 for the KEYMASTER TA's UUID, else 0 (also for the zero UUID).
int is_keymaster_ta(const Tee_uuid &uuid);
// 1 for a UUID of the system-TA table, else 0 (also for the zero UUID).
int is_system_ta(const Tee_uuid &uuid);
