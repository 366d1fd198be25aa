/*
 * Counts bytes with atomics, without a lock, and carries each charge and credit up the parent
 * chain.
 */
#include "mem_quota.h"

namespace plat::detail {

bool Mem_quota::charge(uint64_t n)
{
    uint64_t used = used_.load();
    do {
        // Subtracting avoids the wrap that used + n could have.
        if (n > limit_ - used)
            return false;
    } while (!used_.compare_exchange_weak(used, used + n));
    if (parent_ && !parent_->charge(n)) {
        used_.fetch_sub(n);
        return false;
    }
    return true;
}

void Mem_quota::credit(uint64_t n)
{
    used_.fetch_sub(n);
    if (parent_)
        parent_->credit(n);
}

uint64_t Mem_quota::left() const
{
    return limit_ - used_.load();
}

}  // namespace plat::detail
