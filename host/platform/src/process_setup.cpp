#include "process_setup.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <mutex>

namespace plat::detail {

void process_setup()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ::signal(SIGPIPE, SIG_IGN);
        rlimit rl;
        if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
            rl.rlim_cur = rl.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
    });
}

namespace {

// Runs before main and before other static constructors of the program.
__attribute__((constructor(101))) void setup_at_load()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    process_setup();
}

}  // namespace

}  // namespace plat::detail
