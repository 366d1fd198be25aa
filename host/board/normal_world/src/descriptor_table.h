// The agent's own descriptor numbers for what the secure side opened. The
// numbers are the agent's, never the host's descriptors, so a command can
// only reach files and directories it opened through the window.
#pragma once

#include <dirent.h>

#include <map>

#include "normal_world/device_node.h"

namespace nw {

// An open file (fd), an emulated device node (device) or a directory stream
// (dir); exactly one is set.
struct Open_file {
    int fd = -1;
    Device_node *device = nullptr;
    DIR *dir = nullptr;
};

class Descriptor_table {
public:
    Descriptor_table() = default;
    ~Descriptor_table();
    Descriptor_table(const Descriptor_table &) = delete;
    Descriptor_table &operator=(const Descriptor_table &) = delete;

    // Takes file under the lowest free number; the number, or -EMFILE (file
    // is then closed).
    int add(Open_file file);
    // The file under number, or null.
    Open_file *find(int number);
    // Closes and forgets the file; 0 or the close's negated error number.
    int remove(int number);

private:
    std::map<int, Open_file> files_;
};

}  // namespace nw
