/*
 * Keeps the records of open descriptors in one process-wide vector and finds them by linear
 * search. add refuses a number that is already present, so a descriptor has at most one record and
 * take can stop at the first match. The calls declared in the header hold the table's mutex from
 * lookup to return and hand out copies, so no iterator or reference outlives the lock.
 */
#include "open_files.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace casket::open_files {
namespace {

struct Table {
    std::mutex lock;
    std::vector<encrypt_file_object> records;

    // Takes no lock itself: the caller must hold it, and keep it for as long as it uses the
    // iterator.
    auto at(int fd)
    {
        return std::find_if(records.begin(), records.end(), [fd](const auto &r) { return r.fd == fd; });
    }
};

Table &table()
{
    static Table t;
    return t;
}

}  // namespace

bool add(const encrypt_file_object &record)
{
    Table &t = table();
    std::lock_guard g(t.lock);
    if (t.at(record.fd) != t.records.end())
        return false;
    t.records.push_back(record);
    return true;
}

std::optional<encrypt_file_object> find(int fd)
{
    Table &t = table();
    std::lock_guard g(t.lock);
    const auto it = t.at(fd);
    return it == t.records.end() ? std::nullopt : std::optional(*it);
}

std::optional<encrypt_file_object> take(int fd)
{
    Table &t = table();
    std::lock_guard g(t.lock);
    const auto it = t.at(fd);
    if (it == t.records.end())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    const encrypt_file_object record = *it;
    t.records.erase(it);
    return record;
}

bool nonce_in_use(const Nonce &nonce)
{
    Table &t = table();
    std::lock_guard g(t.lock);
    return std::any_of(t.records.begin(), t.records.end(), [&](const auto &r) { return r.nonce == nonce; });
}

size_t count()
{
    Table &t = table();
    std::lock_guard g(t.lock);
    return t.records.size();
}

}  // namespace casket::open_files
