// IPC gates and thread objects: the two kinds a message is sent to.
#pragma once

#include <memory>
#include <mutex>

#include "channels.h"
#include "kobject.h"
#include "receive_point.h"
#include "unique_fd.h"

namespace plat::detail {

// A gate is a SOCK_SEQPACKET pair: holders send on one end; a task that may
// serve it also holds the other end, which a thread of it binds.
class Gate final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::gate;

    Gate(Shared_fd send, Shared_fd recv) : send_(std::move(send)), recv_(std::move(recv)) {}
    ~Gate() override;
    // A new gate served by this task; null if descriptors ran out.
    static std::shared_ptr<Gate> create();

    Kind kind() const override { return object_kind; }
    Shared_fd send_end() const;
    Shared_fd recv_end() const;
    // Binds the receive end to rp with label; false if this task cannot serve it.
    bool bind(const std::shared_ptr<Receive_point> &rp, uintptr_t label);
    void unbind();
    // Revokes: this task stops serving and sending; once no task holds the
    // receive end any more, every holder's next call fails.
    void destroy() override;
    // The reply and acknowledgement channels of this task's messages to it.
    Channel_pool &channels() { return channels_; }

private:
    void unbind_locked();

    mutable std::mutex lock_;
    Shared_fd send_;
    Shared_fd recv_;
    std::weak_ptr<Receive_point> bound_;
    uint64_t bind_id_ = 0;
    Channel_pool channels_;
};

// A thread of this task: messages to it land in its mailbox.
class Thread_object final : public Kobject {
public:
    static constexpr Kind object_kind = Kind::thread;
    explicit Thread_object(std::weak_ptr<Receive_point> rp) : rp_(std::move(rp)) {}
    Kind kind() const override { return object_kind; }
    std::shared_ptr<Receive_point> receive_point() const { return rp_.lock(); }
    // The reply and acknowledgement channels of this task's messages to it.
    Channel_pool &channels() { return channels_; }

private:
    std::weak_ptr<Receive_point> rp_;
    Channel_pool channels_;
};

}  // namespace plat::detail
