// A server object of an outside service, served on a thread of the test.
#pragma once

#include "outside/server_thread.h"
#include "platform/msg_stream.h"

namespace outside_test {

class Served {
public:
    explicit Served(plat::Server_object &obj, unsigned windows = 0)
        : thread_(windows), gate_(thread_.add(&obj))
    {}
    plat::Cap gate() const { return gate_; }
    // Calls the gate with the words; the reply (or the IPC error) in ios.
    plat::Msgtag call(plat::Msg_stream &ios, int label = 0) { return ios.call(gate_, label); }

private:
    outside::Server_thread thread_;
    plat::Cap gate_;
};

inline plat::Msg_stream words(std::initializer_list<uint32_t> w)
{
    plat::Msg_stream ios;
    for (uint32_t x : w)
        ios.put_u32(x);
    return ios;
}

}  // namespace outside_test
