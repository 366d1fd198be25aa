// A task that appends numbered records to one normal-world file through the
// file-system client. Arguments: path, record letter, record count. Exits 0
// when every record was written whole.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/env.h"
#include "vfs_record.h"
#include "vkvfs/vfs.h"

int main()
{
    const auto &args = plat::env().args();
    if (args.size() < 3)
        return 2;
    const std::string &path = args[0];
    const char letter = args[1][0];
    const int count = std::atoi(args[2].c_str());
    const int fd = ZEVO_VFS_open(path.c_str(), 01 | 0100 | 02000, 0600);  // write, create, append
    if (fd < 0)
        return 3;
    for (int i = 0; i < count; ++i) {
        const std::vector<char> record = vfs_test::make_record(letter, i);
        if (ZEVO_VFS_write(fd, record.data(), static_cast<int>(record.size())) !=
            static_cast<int>(record.size()))
            return 4;
    }
    return ZEVO_VFS_close(fd) == 0 ? 0 : 5;
}
