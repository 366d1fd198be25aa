/*
 * Cuts and rebuilds path strings without touching the storage; results other than the temporary
 * name borrow the caller's string, so they must not outlive it.
 */
#include "storage_path.h"

#include <cstring>

#include "casket/casket.h"

namespace casket {
namespace {

constexpr const char *l2_prefix = "/L2/";

}  // namespace

const char *storage_path(const char *path)
{
    // A null path fails start_with and comes back as null.
    return start_with(path, l2_prefix) ? path + std::strlen(l2_prefix) : path;
}

std::string_view last_component(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view directory_part(std::string_view path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash + 1);
}

std::string temp_path_for(std::string_view path)
{
    // "a/b" gives "a/.~b", and "b" gives ".~b".
    return std::string(directory_part(path)) + ".~" + std::string(last_component(path));
}

}  // namespace casket

extern "C" int start_with(const char *s, const char *prefix)
{
    if (s == nullptr || prefix == nullptr)
        return 0;
    return std::strncmp(s, prefix, std::strlen(prefix)) == 0 ? 1 : 0;
}
