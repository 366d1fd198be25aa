#include "platform/runtime_error.h"

#include <execinfo.h>

#include <cstdlib>
#include <cstring>

namespace plat {
namespace {

std::string capture_backtrace()
{
    void *frames[32];
    int n = ::backtrace(frames, 32);
    char **names = ::backtrace_symbols(frames, n);
    std::string out;
    for (int i = 1; names && i < n; ++i)
        out += std::string("  ") + names[i] + "\n";
    std::free(names);
    return out;
}

}  // namespace

Runtime_error::Runtime_error(int code, std::string text)
    : code_(code), text_(std::move(text)), backtrace_(capture_backtrace())
{}

std::string Runtime_error::printed() const
{
    return "Exception: " + std::string(std::strerror(code_ < 0 ? -code_ : code_)) + ": " + text_ +
           "\nBacktrace:\n" + backtrace_;
}

}  // namespace plat
