// The library's binding to a storage client: the client's name, the key of
// both AES-CTR layers, and the start-up that binds to "sst_client" when the
// program has one.
#include <string.h>

#include <cstring>
#include <mutex>

#include "casket/casket.h"
#include "ctr_layers.h"
#include "lib_zel_sst/sst.h"
#include "open_files.h"
#include "platform/env.h"
#include "platform/task_ops.h"
#include "vklog/log.h"

namespace {

constexpr const char *default_client = "sst_client";
constexpr size_t client_name_size = 32;

std::mutex bind_lock;
// The client the library is bound to; empty while unbound.
char client_name[client_name_size];

// Keys the name layer, and with both the data layer too, with the file key
// of the client name; neither changes unless all of them could be keyed.
int cipher_init(const char *name, bool both)
{
    log_msg(2, VK_LOG_DEBUG, "cipher_init start \n");
    casket::File_key key{};
    psAesCtrContext names{}, data{};
    int r = l2_get_huk_by_name(name, key.data(), key.size());
    if (r != 0) {
        log_err_at("cipher_init", "Get HUK-Key as encrypt/decrypt's key failed! error=%d\n", r);
    } else {
        r = casket::make_context(key, names);
        if (r == 0 && both)
            r = casket::make_context(key, data);
        if (r != 0)
            log_err_at("cipher_init", "call psAesInitCTR failed! error=%d\n", r);
    }
    if (r == 0) {
        casket::name_layer().install(names);
        if (both)
            casket::data_layer().install(data);
    }
    ::explicit_bzero(key.data(), key.size());
    casket::wipe_context(names);
    casket::wipe_context(data);
    if (r != 0) {
        log_err_at("file_cipher_init", "Initialize cipher failed. error=%d\n", -1);
        return -1;
    }
    log_msg(2, VK_LOG_DEBUG, "cipher_init finished \n");
    return 0;
}

void no_client(const char *name)
{
    log_msg(2, VK_LOG_DEBUG, "There is no client named %s.\n", name);
}

// Binds to "sst_client" when the program has it; a program without one
// (the gate, the loader, the security manager) is left alone.
__attribute__((constructor)) void start_up()
{
    if (plat::env().get_cap(default_client).is_valid())
        f_fs_constructor();
}

}  // namespace

extern "C" {

int file_cipher_init(const char *name)
{
    return cipher_init(name, false);
}

int f_init_fs(const char *name)
{
    const char *want = name != nullptr ? name : default_client;
    if (::strnlen(want, client_name_size) >= client_name_size) {
        log_err("Input sst name is TOO long( > %d).\n", static_cast<int>(client_name_size - 1));
        return -2;
    }
    const plat::Cap cap = plat::env().get_cap(want);
    if (!cap.is_valid()) {
        log_msg(2, VK_LOG_DEBUG, "Capability %s is NOT valid!\n", want);
        no_client(want);
        return 1;
    }
    if (!plat::task_cap_valid(cap)) {
        log_err_at("check_cap", "Capability %s is NOT validate! result=%d\n", want, 0);
        no_client(want);
        return 1;
    }
    std::lock_guard g(bind_lock);
    // Descriptors belong to the partition they were opened in.
    if (client_name[0] != '\0' && std::strcmp(client_name, want) != 0 && casket::open_files::count() != 0) {
        log_err("Cannot bind to another client while files are open.\n");
        return -16;
    }
    sst_l2_init_lib();
    const int r = cipher_init(want, true);
    if (r != 0) {
        log_err("Failed initialize file cipher, result=%d.\n", r);
        return -4;
    }
    sst_l2_bind(want);
    std::memset(client_name, 0, client_name_size);
    std::memcpy(client_name, want, std::strlen(want));
    return 0;
}

void f_fs_constructor(void)
{
    const int r = f_init_fs(nullptr);
    if (r == 0)
        log_msg(2, VK_LOG_DEBUG, "Initialize the SST.\n");
    else if (r == 1)
        log_msg(2, VK_LOG_DEBUG, "In configuration NOT set sst_client cap, so NOT init SST.\n");
    else
        log_err("Can not initialize the SST. result=%d\n", r);
}

int fs_close_private(void *)
{
    return 0;
}

int f_close_fs(void *unused)
{
    fs_close_private(unused);
    return 0;
}
}
