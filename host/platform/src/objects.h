// Dataspaces and interrupt objects.
#pragma once

#include <cstdint>
#include <memory>

#include "kobject.h"
#include "mem_quota.h"
#include "unique_fd.h"

namespace plat::detail {

// Bytes [offset, offset + size) of a memory file; size is exact, never rounded.
class Dataspace_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::dataspace;
    Dataspace_object(Shared_fd fd, uint64_t offset, uint64_t size, bool writable)
        : fd_(std::move(fd)), offset_(offset), size_(size), writable_(writable)
    {}
    // A new zero-filled memory file of size bytes, counted by charge for as
    // long as the object lives; null on failure.
    static std::shared_ptr<Dataspace_object> create(uint64_t size, Quota_charge charge = {});
    // Over part of an open file (see ds_from_fd); null if refused.
    static std::shared_ptr<Dataspace_object> from_fd(int fd, uint64_t offset, uint64_t size, bool writable);
    // Checks a received descriptor against the range and rights it came with.
    static std::shared_ptr<Dataspace_object> adopt(Shared_fd fd, uint64_t offset, uint64_t size,
                                                   bool writable);

    Kind kind() const override { return object_kind; }
    int fd() const { return fd_->get(); }
    const Shared_fd &shared_fd() const { return fd_; }
    uint64_t offset() const { return offset_; }
    uint64_t size() const { return size_; }
    bool writable() const { return writable_; }

private:
    Shared_fd fd_;
    uint64_t offset_;
    uint64_t size_;
    bool writable_;
    Quota_charge charge_;
};

// Copies size bytes between two files; false on a short read or write.
bool copy_file_bytes(int dst, uint64_t dst_off, int src, uint64_t src_off, uint64_t size);

// An interrupt: an eventfd that a trigger raises (collapsing) and a waiter drains.
class Irq_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::irq;
    explicit Irq_object(Shared_fd fd) : fd_(std::move(fd)) {}
    static std::shared_ptr<Irq_object> create();
    Kind kind() const override { return object_kind; }
    int fd() const { return fd_->get(); }
    const Shared_fd &shared_fd() const { return fd_; }

private:
    Shared_fd fd_;
};

}  // namespace plat::detail
