// Paths of the normal world resolved inside the sandbox directory: "..",
// absolute symbolic links and magic links cannot lead out of it.
#pragma once

#include <sys/types.h>

#include <string>

namespace nw {

class Sandbox {
public:
    explicit Sandbox(const std::string &dir);
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    // Opens path (absolute paths name the sandbox's root) with host open
    // flags. A descriptor, or a negated error number.
    int open(const std::string &path, int flags, mode_t mode) const;

    // Opens the directory that holds path's last component and stores that
    // component, a plain name, in *name. A descriptor, or a negated error
    // number.
    int open_parent(const std::string &path, std::string *name) const;

private:
    int root_;
};

}  // namespace nw
