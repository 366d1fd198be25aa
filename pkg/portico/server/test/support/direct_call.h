// Calls a server object's dispatch directly with a request of words, as its
// server loop would.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/msg_stream.h"
#include "platform/server.h"

namespace gate_test {

struct Reply {
    int label;
    std::vector<uint32_t> words;
};

inline Reply call_direct(plat::Server_object &server, const std::vector<uint32_t> &words)
{
    uint32_t mr[plat::Utcb::mr_count] = {};
    std::copy(words.begin(), words.end(), mr);
    plat::Msg_stream ios;
    ios.load(plat::Msgtag(0, static_cast<unsigned>(words.size())), mr);
    const int label = server.dispatch(0, ios);
    uint32_t out[plat::Utcb::mr_count] = {};
    ios.store(out);
    return {label, std::vector<uint32_t>(out, out + ios.out_tag(label).words())};
}

}  // namespace gate_test
