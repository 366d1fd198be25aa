/*
 * Builds the single core on first use and runs the secure store's start on every call. The results
 * of those starts are dropped, so a returned core says nothing about the store;
 * is_secure_store_ready() does.
 */
#include "manager/tee_core.h"

#include "manager/time_stamps.h"
#include "vklog/log.h"

Tee_core *get_tee_core()
{
    static Tee_core *core = [] {
        auto *c = new Tee_core;
        Time_stamps stamps("Secmanager Initialization", false);
        stamps.stamp();
        load_secure_store(*c);
        stamps.stamp();
        stamps.finish();
        return c;
    }();
    load_secure_store(*core);
    return core;
}

int load_secure_store(Tee_core &core)
{
    core.store = get_store_state();
    if (core.store == nullptr) {
        vk_pf_log_err("Initialization of SecStorage failed.\n\n");
        return -1;
    }
    core.store->init_store();
    return 0;
}

bool is_secure_store_ready(const Tee_core &core)
{
    return core.store != nullptr && core.store->ready();
}
