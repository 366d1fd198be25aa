/*
 * Hands TA images to the tasks that ask for them by name. add_ta opens an image and lists it under
 * the TA's 32-digit name, path_of gives its path while it is listed, and a query takes it off the
 * list; remove drops one that was not taken. Queries come through the general gate or through a
 * ticket's gate, which answers one name once. Both gates are served by thread_, so last_ needs no
 * lock, while entries_ is shared with the callers of add_ta and guarded by lock_.
 */
#include "ta_name_space.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "builtin_tas.h"
#include "outside/verified_ta.h"
#include "platform/cap_alloc.h"
#include "platform/error_codes.h"
#include "platform/name_space.h"
#include "platform/protocols.h"
#include "platform/runtime_error.h"
#include "platform/task_ops.h"
#include "tarunner/tee_uuid.h"
#include "vklog/log.h"

namespace VraLoader {
namespace {

constexpr unsigned name_digits = 32;

// The package the loader asks "VSD" for its TAs.
constexpr const char *package_id = "org.vktee.tarunner";

}  // namespace

Ta_name_space::Ta_name_space() : gate_(thread_.registry().register_obj(this))
{
    if (!gate_.is_valid())
        throw plat::Runtime_error(-12, "");
}

// Reports a failed allocation or open as an invalid capability instead of throwing; on success
// take() hands the slot over to the caller.
plat::Cap open_file_from_vfs(const TEE_UUID &uuid)
{
    Uuid_name name = uuid_name(uuid);
    Cap_slot slot;
    try {
        slot = Cap_slot::alloc("");
    } catch (const plat::Runtime_error &) {
        vk_pf_log_err("fail to allocate cap\n\n");
        return plat::invalid_cap;
    }
    if (open_verified_ta(package_id, name.data(), slot.cap()) != 0) {
        vk_pf_log_err("open ta '%s' failed!\n\n", name.data());
        return plat::invalid_cap;
    }
    return slot.take();
}

plat::Cap Ta_name_space::add_ta(const TEE_UUID &uuid)
{
    Cap_slot image;
    if (const char *path = builtin_test_ta_path(uuid)) {
        image = Cap_slot::alloc("");
        if (plat::namespace_query_path(path, image.cap()) != 0)
            return plat::invalid_cap;
        image.mark_borrowed();
    } else {
        image = Cap_slot::borrowed(open_file_from_vfs(uuid));
        if (!image.valid())
            return plat::invalid_cap;
    }
    Entry e;
    Uuid_name name = uuid_name(uuid);
    std::memcpy(e.name.data(), name.data(), name.size());
    std::snprintf(e.path, sizeof e.path, "%s/%s", ta_ns_name, name.data());
    // Read before the move, after which image no longer holds it.
    plat::Cap cap = image.cap();
    e.image = std::move(image);
    std::lock_guard g(lock_);
    // A stale entry of the same TA (a launch that failed before its task
    // took it) must not be what the new task's query finds.
    entries_.remove_if([&](const Entry &x) { return std::strcmp(x.name.data(), e.name.data()) == 0; });
    entries_.push_back(std::move(e));
    // Still under lock_: a query could otherwise give the image away before this reference is
    // taken.
    plat::cap_take(cap);  // the caller's reference
    return cap;
}

void Ta_name_space::path_of(plat::Cap image, char (&out)[ta_path_size])
{
    std::lock_guard g(lock_);
    for (const Entry &e : entries_)
        if (e.image.cap() == image) {
            std::memcpy(out, e.path, sizeof out);
            return;
        }
    throw plat::Runtime_error(-2, "TA is not loaded yet");
}

void Ta_name_space::remove(plat::Cap image)
{
    std::lock_guard g(lock_);
    entries_.remove_if([&](const Entry &e) { return e.image.cap() == image; });
}

int Ta_name_space::query(plat::Msg_stream &ios, const char *only)
{
    if (ios.label() != plat::namespace_protocol)
        return plat::err::wrong_protocol;
    if (ios.get_u32() != 0)
        return plat::err::unsupported;
    uint32_t length = ios.get_u32();
    // A name that reaches past the message received is taken as empty.
    unsigned sent = ios.tag().words() * 4u;
    // With 40 bytes sent and 8 read, a length of 32 passes and 33 becomes 0. The inner test keeps
    // the subtraction from wrapping.
    if (length > (sent > ios.get_pos() ? sent - ios.get_pos() : 0))
        length = 0;
    char name[plat::Msg_stream::area_bytes + 1] = {};
    ios.get_bytes(name, length);
    vk_pf_log_msg(VK_LOG_DEBUG, "ta_ns query: name %s\n\n", name);
    // The strlen test turns down a name with a zero byte inside, which the string compares below
    // would cut short.
    bool whole_name = length == name_digits && std::strlen(name) == name_digits;
    if (!whole_name || (only && std::strcmp(name, only) != 0))
        return plat::err::not_found;

    Cap_slot image;
    {
        std::lock_guard g(lock_);
        auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const Entry &e) { return std::strcmp(e.name.data(), name) == 0; });
        if (it == entries_.end())
            return plat::err::not_found;
        // Moved out and erased under one lock, so each listed image answers a single query.
        image = std::move(it->image);
        entries_.erase(it);
    }
    // Replaces the image of the previous answer. A local slot would end before the reply in ios is
    // sent.
    last_ = std::move(image);
    plat::kobject_dec_refcnt(last_.cap(), 1);
    ios.put_cap(last_.cap(), plat::rights::rws);
    return 0;
}

int Ta_name_space::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    return query(ios, nullptr);
}

std::unique_ptr<Ta_ns_ticket> Ta_name_space::issue_ticket(const TEE_UUID &uuid)
{
    return std::make_unique<Ta_ns_ticket>(*this, uuid);
}

Ta_ns_ticket::Ta_ns_ticket(Ta_name_space &ns, const TEE_UUID &uuid)
    : ns_(ns), name_(uuid_name(uuid)), gate_(ns.thread_.registry().register_obj(this))
{
    if (!gate_.is_valid())
        throw plat::Runtime_error(-12, "");
}

Ta_ns_ticket::~Ta_ns_ticket()
{
    // Without this the registry would keep pointing at a ticket that is gone. It also means that
    // ns_ has to outlive the ticket.
    ns_.thread_.registry().unregister_obj(this);
}

int Ta_ns_ticket::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (spent_)
        return plat::err::not_found;
    int r = ns_.query(ios, name_.data());
    // Only a successful answer uses the ticket up: a wrong name, or an image not yet listed,
    // leaves it open for another try.
    spent_ = r == 0;
    return r;
}

Ta_name_space &get_ta_name_space()
{
    static auto *ns = new Ta_name_space;  // serves as long as the program runs
    return *ns;
}

}  // namespace VraLoader
