// A pipe: the gate an open partition's client sends its byte-packed
// requests to.
#pragma once

#include <cstdint>

#include "platform/server.h"

namespace blockstore {

struct Storage;

class sst_server final : public plat::Server_object {
public:
    explicit sst_server(Storage &storage) : storage_(storage) {}
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    Storage &storage_;
};

}  // namespace blockstore
