/*
 * Answers semaphore requests from two tables, one from name to id and one from id to count.
 * Creating a known name returns its existing id and leaves the count alone, which is how several
 * clients share one semaphore. A wait never blocks here; a busy semaphore is reported at once.
 */
#include "sem_service.h"

#include <algorithm>

namespace svc_fakes {

Sem_service::Sem_service() : server_("TZ_sem", this) {}

Sem_service::~Sem_service() = default;

int Sem_service::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    const auto w = request_words(ios);
    std::lock_guard lock(lock_);
    // Words the client did not send read as 0.
    auto word = [&w](size_t i) { return i < w.size() ? w[i] : 0u; };
    switch (word(0)) {
    case 1: {
        // The claimed name length is limited to the bytes that arrived: 10 claimed with one name
        // word sent gives 4.
        const size_t sent = w.size() > 4 ? (w.size() - 4) * 4 : 0;
        const size_t n = std::min<size_t>(word(3), sent);
        std::string name;
        // Characters are packed low byte first, so character 5 is bits 8 to 15 of word 5.
        for (size_t i = 0; i < n; ++i)
            name.push_back(static_cast<char>(word(4 + i / 4) >> (8 * (i % 4))));
        auto [it, fresh] = ids_.emplace(name, next_id_);
        if (fresh) {
            sems_[next_id_] = {word(1), word(2)};
            ++next_id_;
        }
        ios.put_u32(it->second);
        ios.put_u32(0);
        return 0;
    }
    case 2: {
        auto it = sems_.find(word(1));
        if (it == sems_.end()) {
            ios.put_u32(3);
            return 0;
        }
        it->second.count = std::min(it->second.count + word(2), it->second.max);
        ios.put_u32(0);
        return 0;
    }
    case 3: {
        auto it = sems_.find(word(1));
        uint32_t answer = 3;
        if (it != sems_.end()) {
            answer = it->second.count >= word(2) ? 0 : 1;
            if (answer == 0)
                it->second.count -= word(2);
        }
        ios.put_u32(answer);
        return 0;
    }
    case 4:
        ios.put_u32(sems_.erase(word(1)) ? 0 : 3);
        return 0;
    default:
        return -38;
    }
}

}  // namespace svc_fakes
