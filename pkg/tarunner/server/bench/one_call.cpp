// A trivial program for the bench: it answers one call on "svc" and ends,
// or with the argument "serve" answers calls until it is killed.
#include <string>

#include "platform/server.h"

namespace {

class Answer final : public plat::Server_object {
public:
    int dispatch(uintptr_t, plat::Msg_stream &) override { return 0; }
};

}  // namespace

int main(int argc, char **argv)
{
    Answer answer;
    plat::Registry registry;
    if (!registry.register_obj(&answer, "svc").is_valid())
        return 1;
    if (argc > 1 && std::string(argv[1]) == "serve")
        registry.loop();
    registry.serve_one();
    return 0;
}
