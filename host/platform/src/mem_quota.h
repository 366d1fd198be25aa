// The quota of a memory allocator: how many bytes its dataspaces may hold at
// once, counted in whole pages, within the quota of the allocator it was made
// from.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace plat::detail {

class Mem_quota {
public:
    Mem_quota(uint64_t limit, std::shared_ptr<Mem_quota> parent) : limit_(limit), parent_(std::move(parent))
    {}
    // Counts n bytes here and in every quota above; false (nothing counted)
    // when that would pass one of them.
    bool charge(uint64_t n);
    void credit(uint64_t n);
    // What is left here (not counting the quotas above).
    uint64_t left() const;

private:
    const uint64_t limit_;
    std::atomic<uint64_t> used_{0};
    const std::shared_ptr<Mem_quota> parent_;
};

// The bytes of one dataspace, counted against a quota until it is gone.
class Quota_charge {
public:
    Quota_charge() = default;
    Quota_charge(std::shared_ptr<Mem_quota> q, uint64_t n) : quota_(std::move(q)), bytes_(n) {}
    ~Quota_charge() { give_back(); }
    Quota_charge(Quota_charge &&o) noexcept : quota_(std::move(o.quota_)), bytes_(o.bytes_) {}
    Quota_charge &operator=(Quota_charge &&o) noexcept
    {
        if (this != &o) {
            give_back();
            quota_ = std::move(o.quota_);
            bytes_ = o.bytes_;
        }
        return *this;
    }
    Quota_charge(const Quota_charge &) = delete;
    Quota_charge &operator=(const Quota_charge &) = delete;

private:
    void give_back()
    {
        if (quota_)
            quota_->credit(bytes_);
        quota_.reset();
    }

    std::shared_ptr<Mem_quota> quota_;
    uint64_t bytes_ = 0;
};

}  // namespace plat::detail
