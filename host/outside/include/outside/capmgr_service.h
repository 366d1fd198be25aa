// "TZ_capmgr": hands out the capability of a TA's driver service by the TA's
// UUID and a kind. The services it hands out are the device's recording
// endpoints: they answer every message with label 0 and keep the words of
// the latest ones.
//
//   {1, caller id (4 words), uuid (4 words), kind} -> label 0 + one gate item
//   nothing for that (uuid, kind): -2
// The uuid words are time_low, time_mid | time_hi_and_version << 16, then
// the eight clock_seq_and_node bytes little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/server.h"

namespace outside {

using Uuid_words = std::array<uint32_t, 4>;

// Answers label 0 to everything and records the words of the latest
// kept_max messages, so a client that never stops sending cannot grow it.
class Recording_endpoint final : public plat::Server_object {
public:
    static constexpr size_t kept_max = 256;

    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;
    // The kept messages, oldest first.
    std::vector<std::vector<uint32_t>> messages() const;
    // How many messages arrived in all.
    size_t received() const;

private:
    mutable std::mutex lock_;
    std::deque<std::vector<uint32_t>> messages_;
    size_t received_ = 0;
};

class Capmgr_service final : public plat::Server_object {
public:
    struct Target {
        Uuid_words uuid;
        uint32_t kind;
        plat::Cap gate;  // the endpoint's gate
    };
    explicit Capmgr_service(std::vector<Target> targets) : targets_(std::move(targets)) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    std::vector<Target> targets_;
};

}  // namespace outside
