/*
 * Joins a client's name to its partition's directory purely as text: components are checked before
 * the length, so a name wrong in both ways gets EINVAL, and no file system is consulted.
 */
#include "vfs_path.h"

#include <cerrno>

#include "blockstore/pipe_protocol.h"

namespace blockstore {
namespace {

bool component_ok(std::string_view c)
{
    return !c.empty() && c != "." && c != "..";
}

}  // namespace

std::string partition_dir(std::string_view partition)
{
    return std::string(vfs_root) + std::string(partition);
}

Vfs_path vfs_path(std::string_view partition, std::string_view name, bool allow_root)
{
    std::string path = partition_dir(partition);
    if (name.empty())
        return allow_root ? Vfs_path{path + "/", 0} : Vfs_path{{}, EINVAL};
    if (name.find('\0') != std::string_view::npos)
        return {{}, EINVAL};
    for (size_t at = 0;;) {
        const size_t slash = name.find('/', at);
        if (!component_ok(name.substr(at, slash == std::string_view::npos ? slash : slash - at)))
            return {{}, EINVAL};
        if (slash == std::string_view::npos)
            break;
        // After a trailing '/', at equals name.size(); substr still accepts that and gives an
        // empty piece, so "a/" is refused on the next round.
        at = slash + 1;
    }
    path += '/';
    path += name;
    if (path.size() > dir_record::name_max)
        return {{}, ENAMETOOLONG};
    return {path, 0};
}

}  // namespace blockstore
