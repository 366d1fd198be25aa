#include "key_service.h"

#include <array>
#include <thread>

#include "platform/event.h"
#include "platform/server.h"
#include "tz_devinf_server.h"
#include "tz_seckey_server.h"
#include "vklog/log.h"

namespace kernite {
namespace {

struct Started {
    plat::Event key;
    plat::Event dev;
};

}  // namespace

void TZ_key_thread(Seckey_table &table, Key_buffers &buffers, plat::Event &started)
{
    plat::Registry registry;
    std::array<TZ_seckey_server, client_class_count> servers{
        TZ_seckey_server(Client_class::gate, table, buffers),
        TZ_seckey_server(Client_class::storage, table, buffers),
        TZ_seckey_server(Client_class::ta, table, buffers)};
    for (unsigned i = 0; i < client_class_count; ++i) {
        const char *name = policy(static_cast<Client_class>(i)).gate_name;
        if (!registry.register_obj(&servers[i], name).is_valid()) {
            if (i == 0)
                log_err("Couldn't register TZ_seckey service !!!\n");
            else
                vk_pf_log_msg(VK_LOG_INFO, "no gate \"%s\": that class of client is not served\n", name);
        }
    }
    started.release();
    registry.loop();
}

void TZ_dev_thread(const Seckey_table &table, plat::Event &started)
{
    plat::Registry registry;
    TZ_devinf_server server(table);
    if (!registry.register_obj(&server, "TZ_devinf").is_valid())
        log_err("Couldn't register TZ_devinf service !!!\n");
    started.release();
    registry.loop();
}

void start_key_services(Seckey_table &table, Key_buffers &buffers)
{
    auto *started = new Started;  // both threads serve for the life of the program
    std::thread([&table, &buffers, started] { TZ_key_thread(table, buffers, started->key); }).detach();
    started->key.take();
    std::thread([&table, started] { TZ_dev_thread(table, started->dev); }).detach();
    started->dev.take();
}

}  // namespace kernite
