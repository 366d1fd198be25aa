// The key server's two service threads: "TZ_key" on the gates of the three
// client classes, and "TZ_devinf".
#pragma once

#include "key_buffers.h"
#include "key_table.h"
#include "platform/event.h"

namespace kernite {

// Thread bodies; each releases started once its registration is done and
// then serves forever. The "TZ_key" thread serves every class whose gate the
// start environment has.
void TZ_key_thread(Seckey_table &table, Key_buffers &buffers, plat::Event &started);
void TZ_dev_thread(const Seckey_table &table, plat::Event &started);

// Starts both threads (detached) and returns once both have registered.
void start_key_services(Seckey_table &table, Key_buffers &buffers);

}  // namespace kernite
