/*
 * Keeps named counting semaphores and remembers how many units each client holds, so that units of
 * dead clients can be won back. Clients share a semaphore by name; create adds a user, remove
 * drops one, and the last one ends it. wait does not block: it takes the units or answers busy.
 * The per-semaphore held and the table-wide holdings_ must change together, since holdings_
 * decides how long a client is watched.
 */
#include "outside/sem_table.h"

#include <algorithm>
#include <vector>

namespace outside {

std::optional<uint32_t> Sem_table::create(std::string_view name, uint32_t initial, uint32_t max)
{
    if (name.empty() || name.size() > max_name || max == 0 || initial > max)
        return std::nullopt;
    // An existing name gains a user and keeps its own value and maximum; this call's initial and
    // max are only range-checked.
    if (auto it = by_name_.find(name); it != by_name_.end()) {
        ++sems_[it->second].users;
        return it->second;
    }
    if (sems_.size() >= max_sems)
        return std::nullopt;
    while (next_id_ == 0 || sems_.count(next_id_))
        ++next_id_;
    uint32_t id = next_id_++;
    sems_.emplace(id, Sem{std::string(name), initial, max, 1, {}});
    by_name_.emplace(std::string(name), id);
    return id;
}

uint32_t Sem_table::signal(uint32_t id, int32_t count, Sem_client c)
{
    auto it = sems_.find(id);
    if (it == sems_.end())
        return sem_answer::final;
    if (count <= 0)
        return sem_answer::invalid;
    Sem &s = it->second;
    // The holding shrinks by at most what c holds, but the count rises by all of n, so a client
    // may signal units it did not take. With max 5 and value 4, a signal of 3 ends at 5.
    uint32_t n = static_cast<uint32_t>(count);
    if (auto h = s.held.find(c); h != s.held.end())
        give_back(s, c, std::min(n, h->second));
    // The count never rises above its maximum (a signal of a free binary semaphore changes nothing).
    s.value = s.max - s.value < n ? s.max : s.value + n;
    return sem_answer::ok;
}

uint32_t Sem_table::wait(uint32_t id, int32_t count, Sem_client c)
{
    auto it = sems_.find(id);
    if (it == sems_.end())
        return sem_answer::final;
    Sem &s = it->second;
    if (count <= 0 || static_cast<uint32_t>(count) > s.max)
        return sem_answer::final;
    uint32_t n = static_cast<uint32_t>(count);
    if (s.value < n)
        reclaim(s);
    if (s.value < n)
        return sem_answer::busy;
    take(s, n, c);
    return sem_answer::ok;
}

uint32_t Sem_table::remove(uint32_t id)
{
    auto it = sems_.find(id);
    if (it == sems_.end())
        return sem_answer::final;
    if (--it->second.users)
        return sem_answer::ok;
    // give_back erases from held, so the clients are copied out first to keep the iteration valid.
    std::vector<Sem_client> holders;
    for (auto &[c, n] : it->second.held)
        holders.push_back(c);
    for (Sem_client c : holders)
        give_back(it->second, c, it->second.held[c]);
    // The name lives in the semaphore, so its index entry must go first.
    by_name_.erase(it->second.name);
    sems_.erase(it);
    return sem_answer::ok;
}

std::optional<uint32_t> Sem_table::value(uint32_t id) const
{
    auto it = sems_.find(id);
    if (it == sems_.end())
        return std::nullopt;
    return it->second.value;
}

void Sem_table::take(Sem &s, uint32_t n, Sem_client c)
{
    s.value -= n;
    auto [h, fresh] = s.held.emplace(c, 0);
    h->second += n;
    // holdings_ counts semaphores, not units: only a client's first units of this one raise it,
    // and the step from 0 starts the watch.
    if (fresh && holdings_[c]++ == 0)
        watch_.watch(c);
}

// Forgets n of what c holds of s (the count itself is the caller's business).
void Sem_table::give_back(Sem &s, Sem_client c, uint32_t n)
{
    // n must not exceed what c holds, or the unsigned subtraction would wrap.
    auto h = s.held.find(c);
    if (h == s.held.end() || (h->second -= n) > 0)
        return;
    s.held.erase(h);
    if (--holdings_[c] == 0) {
        holdings_.erase(c);
        watch_.forget(c);
    }
}

// Frees the units of dead clients in this semaphore alone; what they hold of others stays booked
// until those run short.
void Sem_table::reclaim(Sem &s)
{
    std::vector<std::pair<Sem_client, uint32_t>> dead;
    for (auto &[c, n] : s.held)
        if (!watch_.alive(c))
            dead.emplace_back(c, n);
    for (auto &[c, n] : dead) {
        give_back(s, c, n);
        s.value = s.max - s.value < n ? s.max : s.value + n;
    }
}

}  // namespace outside
