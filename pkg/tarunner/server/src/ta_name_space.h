// "ta_ns": the loader's name space of TA images. Before a launch the image
// of the TA is entered under its UUID's name; the program loader in the new
// task takes it with one query, which removes the entry. Each new task gets
// a gate of its own that can take only its own entry (a ticket), so that no
// TA can take another launch's image.
#pragma once

#include <array>
#include <list>
#include <memory>
#include <mutex>

#include "cap_slot.h"
#include "platform/server.h"
#include "server_thread.h"
#include "tee_internal_api.h"

namespace VraLoader {

inline constexpr const char *ta_ns_name = "ta_ns";
inline constexpr size_t ta_path_size = 120;

class Ta_ns_ticket;

class Ta_name_space final : public plat::Server_object {
public:
    Ta_name_space();
    // The name space's own gate; the platform's name-space protocol.
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
    plat::Cap gate() const { return gate_; }

    // Enters the image of the TA (a built-in test image from the boot file
    // set, or the verified image), replacing an entry of the same name.
    // The image with a reference of the caller's (cap_free), or the invalid
    // capability when there is none.
    plat::Cap add_ta(const TEE_UUID &uuid);
    // Copies the path of the entry that holds image ("ta_ns/" and the name)
    // into out; throws the platform's runtime error -2 "TA is not loaded yet".
    void path_of(plat::Cap image, char (&out)[ta_path_size]);
    // Removes the entry that holds image, if it is still there.
    void remove(plat::Cap image);
    // A gate that takes only the entry of uuid, once (throws -12 when it
    // cannot be made).
    std::unique_ptr<Ta_ns_ticket> issue_ticket(const TEE_UUID &uuid);

private:
    friend class Ta_ns_ticket;
    struct Entry {
        std::array<char, 40> name{};
        char path[ta_path_size] = {};
        Cap_slot image;
    };
    // Answers a query; a ticket's query may only take the entry `only`.
    int query(plat::Msg_stream &ios, const char *only);

    Server_thread thread_;
    plat::Cap gate_;
    std::mutex lock_;
    std::list<Entry> entries_;
    Cap_slot last_;  // the image of the last answer, kept until the next one
};

class Ta_ns_ticket final : public plat::Server_object {
public:
    Ta_ns_ticket(Ta_name_space &ns, const TEE_UUID &uuid);
    ~Ta_ns_ticket() override;
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
    plat::Cap gate() const { return gate_; }

private:
    Ta_name_space &ns_;
    std::array<char, 33> name_;
    plat::Cap gate_;
    bool spent_ = false;
};

// The name space, made with its thread and gate on first use (throws the
// platform's runtime error -12 when the gate cannot be made).
Ta_name_space &get_ta_name_space();

// The verified image of the TA from "VSD", or the invalid capability.
plat::Cap open_file_from_vfs(const TEE_UUID &uuid);

}  // namespace VraLoader
