// A trivial program for the spawn floor: it answers one call on "svc" and ends.
#include "platform/server.h"

namespace {

class Answer final : public plat::Server_object {
public:
    int dispatch(uintptr_t, plat::Msg_stream &) override { return 0; }
};

}  // namespace

int main()
{
    Answer answer;
    plat::Registry registry;
    if (!registry.register_obj(&answer, "svc").is_valid())
        return 1;
    registry.serve_one();
    return 0;
}
