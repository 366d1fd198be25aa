/*
 * Opens paths relative to one directory descriptor held for the object's life, and leaves it to
 * the kernel's openat2 to refuse a path that leaves that directory. Both public calls first strip
 * the leading slashes, because RESOLVE_BENEATH rejects absolute paths, and then go through
 * open_beneath, which turns failures into negated error numbers.
 */
#include "sandbox.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace nw {
namespace {

// Every component stays beneath the root, and /proc-style links are refused.
constexpr uint64_t resolve_rules = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

// The path below the root: leading slashes dropped, "." for the root itself.
std::string below_root(const std::string &path)
{
    const size_t start = path.find_first_not_of('/');
    return start == std::string::npos ? std::string(".") : path.substr(start);
}

int open_beneath(int root, const std::string &relative, uint64_t flags, uint64_t mode)
{
    // When the constructor could not open the directory, root_ is negative and each later open
    // ends here.
    if (root < 0)
        return -ENOENT;
    open_how how{};
    // openat2 refuses flags that mean nothing with O_PATH.
    how.flags = flags | O_CLOEXEC | ((flags & O_PATH) ? 0 : O_NOCTTY);
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = resolve_rules;
    const long fd = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    return fd < 0 ? -errno : static_cast<int>(fd);
}

}  // namespace

Sandbox::Sandbox(const std::string &dir) : root_(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

Sandbox::~Sandbox()
{
    if (root_ >= 0)
        ::close(root_);
}

int Sandbox::open(const std::string &path, int flags, mode_t mode) const
{
    return open_beneath(root_, below_root(path), static_cast<uint64_t>(flags), mode);
}

int Sandbox::open_parent(const std::string &path, std::string *name) const
{
    std::string relative = below_root(path);
    // "/a/b/" arrives as "a/b/" and becomes "a/b", which splits into the parent "a" and the name
    // "b".
    while (relative.size() > 1 && relative.back() == '/')
        relative.pop_back();
    const size_t slash = relative.rfind('/');
    *name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    // The root itself arrives as "." and is refused here, as it has no parent inside the sandbox.
    if (*name == "." || *name == ".." || name->empty())
        return -EINVAL;
    const std::string parent = slash == std::string::npos ? std::string(".") : relative.substr(0, slash);
    return open_beneath(root_, parent.empty() ? std::string(".") : parent, O_PATH | O_DIRECTORY, 0);
}

}  // namespace nw
