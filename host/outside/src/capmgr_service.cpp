/*
 * Two server objects. One records the words of the messages it receives for later inspection; the
 * other answers a search by going through its targets and handing out the gate of the first match.
 * The recorder's queue and counter share one lock, so readers on another thread get consistent
 * copies.
 */
#include "outside/capmgr_service.h"
#include "platform/error_codes.h"

namespace outside {
namespace {
constexpr uint32_t op_search = 1;
constexpr unsigned caller_id_words = 4;
}  // namespace

int Recording_endpoint::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    std::vector<uint32_t> words(ios.tag().words());
    for (auto &w : words)
        w = ios.get_u32();
    std::lock_guard g(lock_);
    // At kept_max the oldest message is dropped, while received_ counts on and can exceed the
    // number kept.
    if (messages_.size() == kept_max)
        messages_.pop_front();
    messages_.push_back(std::move(words));
    ++received_;
    return 0;
}

std::vector<std::vector<uint32_t>> Recording_endpoint::messages() const
{
    std::lock_guard g(lock_);
    return {messages_.begin(), messages_.end()};
}

size_t Recording_endpoint::received() const
{
    std::lock_guard g(lock_);
    return received_;
}

int Capmgr_service::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (ios.label() != 0)
        return plat::err::wrong_protocol;
    if (ios.get_u32() != op_search)
        return plat::err::unsupported;
    // Stepped over to reach the UUID; the caller id plays no part in the match.
    ios.skip(caller_id_words * 4);
    Uuid_words uuid;
    for (auto &w : uuid)
        w = ios.get_u32();
    uint32_t kind = ios.get_u32();
    for (const Target &t : targets_)
        if (t.uuid == uuid && t.kind == kind) {
            ios.put_cap(t.gate, plat::rights::rw);
            return 0;
        }
    return plat::err::not_found;
}

}  // namespace outside
