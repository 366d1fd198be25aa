// Paths as the storage receives them.
#pragma once

#include <string>
#include <string_view>

namespace casket {

// The path without one leading "/L2/".
const char *storage_path(const char *path);
// The bytes after the last '/' (the whole path when there is none).
std::string_view last_component(std::string_view path);
// Up to and including the last '/' (empty when there is none).
std::string_view directory_part(std::string_view path);
// The name under which a file for path is made before it takes its place:
// ".~" and the last component, in path's directory.
std::string temp_path_for(std::string_view path);

}  // namespace casket
