// The platform's runtime-error exception: an error code and a text.
#pragma once

#include <exception>
#include <string>

#include "platform/msgtag.h"

namespace plat {

class Runtime_error : public std::exception {
public:
    Runtime_error(int code, std::string text);
    int code() const { return code_; }
    const std::string &text() const { return text_; }
    const char *what() const noexcept override { return text_.c_str(); }
    // "Exception: <error text>: <text>" and the backtrace taken at the throw.
    std::string printed() const;

private:
    int code_;
    std::string text_;
    std::string backtrace_;
};

// Throws the runtime error of a failed request with text: -2000 minus the
// IPC error code when the IPC failed, the answer when it is negative.
void throw_if_failed(Msgtag reply, const char *text);

}  // namespace plat
