// The security manager's core: the secure store in RPMB, opened at the first
// query and retried at every query until it is ready.
#pragma once

#include "store/store_state.h"

struct Tee_core {
    Store_state *store = nullptr;
    // The RPMB key was seen programmed and matching in this run: a later
    // answer that it is not programmed cannot be true.
    bool rpmb_key_seen = false;
};

// The core, made on first use (with a timing line of its start); every call
// advances the secure store's start as far as it goes.
Tee_core *get_tee_core();
// Keeps the store in the core and runs its start. 0, or -1 without a store.
int load_secure_store(Tee_core &core);
bool is_secure_store_ready(const Tee_core &core);
