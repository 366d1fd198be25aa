// The memory allocator of a task. Besides dataspaces (mem_alloc) it is a
// user-level factory: it makes region maps, logs and schedulers for the
// tasks its holder starts, and it speaks the meta protocol.
#pragma once

#include <memory>
#include <string>

#include "kobject.h"
#include "mem_quota.h"

namespace plat::detail {

class User_factory_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::mem_alloc;
    // Null quota: the allocator gives out what the host has.
    explicit User_factory_object(std::shared_ptr<Mem_quota> quota = nullptr) : quota_(std::move(quota)) {}
    Kind kind() const override { return object_kind; }
    const std::shared_ptr<Mem_quota> &quota() const { return quota_; }
    Msgtag invoke(Msgtag tag, uint32_t *mr, const Rcv_window *br, unsigned &err) override;

private:
    std::shared_ptr<Mem_quota> quota_;
};

// A log object: the name and colour it was made with.
class Log_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::log;
    Log_object(std::string name, std::string colour) : name_(std::move(name)), colour_(std::move(colour)) {}
    Kind kind() const override { return object_kind; }
    const std::string &name() const { return name_; }

private:
    std::string name_;
    std::string colour_;
};

}  // namespace plat::detail
