// Paths of directory commands: a name the client wrote, inside the
// partition's directory "/data/vendor/wyx/<partition>". A name is split
// into components; an empty component (a leading, doubled or trailing
// '/'), ".", "..", a NUL byte, or a path longer than 256 characters is
// refused before any file call, never cut.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace blockstore {

inline constexpr const char *vfs_root = "/data/vendor/wyx/";

// The partition's directory: "/data/vendor/wyx/<partition>".
std::string partition_dir(std::string_view partition);

// The path of name inside the partition's directory, or 0 with the refusal's
// error number (EINVAL, ENAMETOOLONG) in *error. An empty name is the
// directory itself only when allow_root.
struct Vfs_path {
    std::string path;
    int error = 0;
    bool ok() const { return error == 0; }
};
Vfs_path vfs_path(std::string_view partition, std::string_view name, bool allow_root);

}  // namespace blockstore
