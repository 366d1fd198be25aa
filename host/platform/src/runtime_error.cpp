/*
 * Builds exceptions that carry a result code, a text and the call stack at construction, and
 * renders them for printing. throw_if_failed raises one for a reply with the error flag or,
 * failing that, a negative label.
 */
#include "platform/runtime_error.h"

#include <execinfo.h>

#include <cstdlib>
#include <cstring>

#include "platform/ipc.h"

namespace plat {
namespace {

std::string capture_backtrace()
{
    void *frames[32];
    int n = ::backtrace(frames, 32);
    char **names = ::backtrace_symbols(frames, n);
    std::string out;
    // Starts at 1 to leave out this function's own frame; names is null if backtrace_symbols ran
    // out of memory.
    for (int i = 1; names && i < n; ++i)
        out += std::string("  ") + names[i] + "\n";
    std::free(names);
    return out;
}

// The error text of a platform result: an IPC failure (-2000 minus its code)
// or an error number.
std::string error_text(int code)
{
    // Covers codes 0 to 255: -2005 reads as IPC error 5, while -2256 goes to strerror.
    if (code <= -2000 && code > -2256)
    {
        std::string text = "IPC error ";
        text += std::to_string(-2000 - code);
        return text;
    }
    return std::strerror(code < 0 ? -code : code);
}

}  // namespace

Runtime_error::Runtime_error(int code, std::string text)
    : code_(code), text_(std::move(text)), backtrace_(capture_backtrace())
{}

std::string Runtime_error::printed() const
{
    std::string out = "Exception: ";
    out += error_text(code_);
    out += ": ";
    out += text_;
    out += "\nBacktrace:\n";
    out += backtrace_;
    return out;
}

void throw_if_failed(Msgtag reply, const char *text)
{
    if (reply.has_error())
        throw Runtime_error(ipc_failure(ipc_error(reply)), text);
    if (reply.label() < 0)
        throw Runtime_error(reply.label(), text);
}

}  // namespace plat
