// Named counting semaphores shared by every task. A task that dies while it
// holds a semaphore gives back what it held the next time another task finds
// the semaphore taken.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace outside {

// Answers of wait, signal and delete.
namespace sem_answer {
inline constexpr uint32_t ok = 0;
inline constexpr uint32_t busy = 1;
inline constexpr uint32_t final = 3;     // no such semaphore, or a wait that can never succeed
inline constexpr uint32_t invalid = 22;  // a signal of a count below 1
}  // namespace sem_answer

// Who calls: a process id.
using Sem_client = int64_t;

class Client_watch {
public:
    virtual ~Client_watch() = default;
    // c is calling now, so it is alive; keep track of it.
    virtual void watch(Sem_client c) = 0;
    virtual bool alive(Sem_client c) = 0;
    virtual void forget(Sem_client c) = 0;
};

class Sem_table {
public:
    static constexpr size_t max_name = 236;
    static constexpr size_t max_sems = 1024;

    explicit Sem_table(Client_watch &watch) : watch_(watch) {}

    // The id of the semaphore of that name, made with initial and max when new
    // (a later create only counts one more user). Refused: empty or too long a
    // name, max 0, initial above max, table full.
    std::optional<uint32_t> create(std::string_view name, uint32_t initial, uint32_t max);
    uint32_t signal(uint32_t id, int32_t count, Sem_client c);
    uint32_t wait(uint32_t id, int32_t count, Sem_client c);
    // Drops one user; the last one removes the semaphore.
    uint32_t remove(uint32_t id);

    std::optional<uint32_t> value(uint32_t id) const;

private:
    struct Sem {
        std::string name;
        uint32_t value;
        uint32_t max;
        uint32_t users = 1;
        std::map<Sem_client, uint32_t> held;  // by client, what its waits took
    };
    void take(Sem &s, uint32_t n, Sem_client c);
    void give_back(Sem &s, Sem_client c, uint32_t n);
    // Gives back what dead holders of s held.
    void reclaim(Sem &s);

    Client_watch &watch_;
    std::map<uint32_t, Sem> sems_;
    std::map<std::string, uint32_t, std::less<>> by_name_;
    std::map<Sem_client, uint32_t> holdings_;  // by client, how many semaphores it holds
    uint32_t next_id_ = 1;
};

}  // namespace outside
