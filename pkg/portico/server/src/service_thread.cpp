/*
 * Builds the table of service states and starts one detached thread per entry. Each thread makes
 * its server object, registers it under the service's name and, if that worked, stays in the
 * registry loop. The starter waits on start_event after each launch, so registrations happen one
 * after another in enum order.
 */
#include "service_thread.h"

#include <array>
#include <memory>
#include <type_traits>

#include "detached_thread.h"
#include "platform/server.h"
#include "tz_drm_server.h"
#include "tz_msg_server.h"
#include "tz_reetime_server.h"
#include "tz_vfs_server.h"
#include "vklog/log.h"

namespace portico {
namespace {

struct Service_kind {
    const char *name;
    const char *start_line;
    std::unique_ptr<plat::Server_object> (*make)(Service_thread &);
};

template <class Server>
std::unique_ptr<plat::Server_object> make(Service_thread &st)
{
    // Servers that need the shared state take it in their constructor (TZ_vfs, TZ_reetime); the
    // others are default-constructed, so one function pointer type fits all rows.
    if constexpr (std::is_constructible_v<Server, Service_thread &>)
        return std::make_unique<Server>(st);
    else
        return std::make_unique<Server>();
}

// Indexed by the Service value, so the rows must keep the enum's order: Service::drm is 2 and
// picks the third row.
constexpr std::array<Service_kind, service_count> kinds{{
    {"TZ_vfs", "TZ_vfs_server start\n\n", make<TZ_vfs_server>},
    {"TZ_msg", "TZ_msg_server start\n\n", make<TZ_msg_server>},
    {"TZ_drm_int", "TZ_drm_server start\n\n", make<TZ_drm_server>},
    {"TZ_reetime", "TZ_reetime_server start\n\n", make<TZ_reetime_server>},
}};

const Service_kind &kind(Service id)
{
    return kinds[static_cast<unsigned>(id)];
}

void run(Service_thread *st)
{
    plat::Registry registry;  // served by this thread
    const auto server = kind(st->id).make(*st);
    vk_pf_log_msg(VK_LOG_DEBUG, "%s", kind(st->id).start_line);
    if (!registry.register_obj(server.get(), st->name).is_valid()) {
        vk_pf_log_err("failed to register Server\n\n");
        // Needed on failure too, or start_services would wait forever in take().
        st->start_event.release();
        return;
    }
    st->start_event.release();
    registry.loop();
}

}  // namespace

Service_thread::Service_thread(Service service) : id(service), name(kind(service).name)
{
    reply_event.release();
}

Service_thread &service_thread(Service id)
{
    static auto *table = new std::array<Service_thread, service_count>{
        Service_thread(Service::vfs), Service_thread(Service::msg), Service_thread(Service::drm),
        Service_thread(Service::reetime)};  // lives as long as the threads
    return (*table)[static_cast<unsigned>(id)];
}

int start_services()
{
    for (unsigned i = 0; i < service_count; ++i) {
        Service_thread &st = service_thread(static_cast<Service>(i));
        start_detached([&st] { run(&st); });
        st.start_event.take();
    }
    return 0;
}

}  // namespace portico
