// The "VSD" server object: decodes a TA query, has the TA located, loaded
// and verified, and answers with the image's dataspace. The dataspace of a
// reply stays held until the next query, when the reply is surely gone.
#pragma once

#include <mutex>

#include "platform/server.h"
#include "util/cap_ref.h"

class Verify_namespace final : public plat::Server_object {
public:
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    std::mutex lock_;
    Cap_ref previous_reply_;
};
