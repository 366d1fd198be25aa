// The server framework: server objects, a registry per server thread and the
// server loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/msg_stream.h"
#include "platform/utcb.h"

namespace plat {

// A dispatch result that sends no reply: the caller stays blocked.
inline constexpr int no_reply = -1000;
// The answer to a message whose gate label names no server object.
inline constexpr int no_such_object = -2;

class Server_object {
public:
    Server_object();
    Server_object(const Server_object &) = delete;
    Server_object &operator=(const Server_object &) = delete;
    // Handles one message; obj is the gate's label, ios holds the message and
    // takes the reply; returns the reply label (or no_reply).
    virtual int dispatch(uintptr_t obj, Msg_stream &ios) = 0;
    virtual ~Server_object();

    Cap obj_cap() const { return cap_; }
    void set_obj_cap(Cap cap) { cap_ = cap; }

    // The live server object a gate label names (its two low bits cleared), or null.
    static Server_object *from_label(uintptr_t label);
    uintptr_t label() const { return reinterpret_cast<uintptr_t>(this); }

private:
    Cap cap_;
};

class Registry {
public:
    // Objects registered here are served by the thread `thread`, which runs
    // loop(); the default is the calling thread and the environment's factory.
    Registry();
    Registry(Cap thread, Cap factory);
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // Binds obj to a new unnamed gate; the gate, or invalid on failure.
    Cap register_obj(Server_object *obj);
    // Binds obj to the initial capability of that name; invalid if missing.
    Cap register_obj(Server_object *obj, std::string_view name);
    // Binds obj to a gate this task may serve.
    Cap register_obj(Server_object *obj, Cap gate);
    // Unbinds obj; a gate made by register_obj(obj) is deleted. No dispatch
    // of obj starts afterwards. By default it waits for a dispatch of obj in
    // progress (unless it is the caller's own), so that obj may then be
    // destroyed from any thread; without waiting, obj may only be destroyed
    // at once when its dispatch uses nothing of it once it has begun.
    enum class Wait { for_dispatch, no };
    void unregister_obj(Server_object *obj, Wait wait = Wait::for_dispatch);

    // Receive windows for messages that carry capabilities; the loop moves a
    // received capability out of its window slot by allocating a new one.
    void set_rcv_windows(unsigned count);

    // Serves messages forever. Runs on the registry's thread.
    [[noreturn]] void loop();
    // Serves one message (waiting at most t); false when none came.
    bool serve_one(Timeout t = Timeout::never());

private:
    int dispatch(uintptr_t label, Msg_stream &ios);
    void arm_windows();

    Cap thread_;
    Cap factory_;
    std::mutex lock_;
    std::unordered_map<Server_object *, Cap> own_gates_;
    // The object being dispatched and the thread that does it.
    std::mutex dispatch_lock_;
    std::condition_variable dispatch_done_;
    Server_object *dispatching_ = nullptr;
    std::thread::id dispatch_thread_;
    std::array<Cap, Utcb::max_windows> windows_{};
    unsigned window_count_ = 0;
};

}  // namespace plat
