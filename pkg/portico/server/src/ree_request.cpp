/*
 * Lets a service thread ask the normal world something and sleep until the dispatch thread passes
 * on the reply. awaited_cookie tells which reply counts, with 0 for none. The asker takes
 * reply_event to begin a request and again to wait; handle_ree_reply's release ends that wait.
 */
#include "ree_request.h"

#include "vklog/log.h"

namespace portico {
namespace {

// Names the waiting service (high word) and its request (low word), so a
// late or repeated reply cannot end a later request.
uint64_t next_cookie(Service_thread &st)
{
    const uint32_t seq = st.sequence.fetch_add(1, std::memory_order_relaxed) + 1;
    // Adding 1 to the id keeps the cookie from being 0 even when seq wraps: id 0 with seq 1 gives
    // 0x100000001.
    return (uint64_t{static_cast<unsigned>(st.id) + 1} << 32) | seq;
}

}  // namespace

int ask_normal_world(Service_thread &st, Nq_dispatcher &dispatcher, uint64_t sub_command, uint64_t param0)
{
    st.reply_event.take();
    Nq_entry request;
    request.command = nq::ree_reply;
    request.sub_command = sub_command;
    request.cookie = next_cookie(st);
    request.param0 = param0;
    // Set before the post, since a reply can arrive before post returns and would be dropped as
    // stale.
    st.awaited_cookie.store(request.cookie, std::memory_order_release);
    const int posted = dispatcher.post(request);
    if (posted != 0) {
        st.awaited_cookie.store(0, std::memory_order_relaxed);
        st.reply_event.release();
        return posted;
    }
    st.reply_event.take();
    // Gives the event back for the first take of the next request.
    st.reply_event.release();
    return 0;
}

void handle_ree_reply(Nq_entry *entry)
{
    Service_thread *st = nullptr;
    if (entry->sub_command == nq::sub_ree_time)
        st = &service_thread(Service::reetime);
    else if (entry->sub_command == nq::sub_doorbell)
        st = &service_thread(Service::vfs);
    else
        return;
    uint64_t awaited = entry->cookie;
    // The exchange to 0 lets one reply through per request, so a repeated one cannot release the
    // event twice.
    if (awaited == 0 || !st->awaited_cookie.compare_exchange_strong(awaited, 0, std::memory_order_acq_rel)) {
        vk_pf_log_msg(VK_LOG_DEBUG, "stale reply (sub-command %llu, cookie 0x%llx) dropped\n",
                      static_cast<unsigned long long>(entry->sub_command),
                      static_cast<unsigned long long>(entry->cookie));
        return;
    }
    if (entry->sub_command == nq::sub_ree_time) {
        st->value_a.store(entry->param1, std::memory_order_relaxed);
        st->value_b.store(entry->param2, std::memory_order_relaxed);
    }
    // Comes last, so the woken service finds both values stored.
    st->reply_event.release();
}

}  // namespace portico
