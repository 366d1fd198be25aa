#include "log_key_file.h"

#include <stdio.h>

#include "key_errors.h"
#include "vkvfs/vfs.h"

namespace kernite {
namespace {

// The normal world's open flags: read-write, create, truncate.
constexpr int open_flags = 0x2 | 0x40 | 0x200;
constexpr int file_mode = 0660;
constexpr int io_error = -5;

}  // namespace

int write_log_key_file(const Seckey_table &t)
{
    std::fputs("write log start\n", stdout);
    int r = refused;
    if (t.log_key_wrapped) {
        const int fd = ZEVO_VFS_open(log_key_file, open_flags, file_mode);
        if (fd < 0) {
            std::fputs("failed to open file.", stdout);
            r = io_error;
        } else {
            const int n = ZEVO_VFS_write(fd, t.log_key_blob.data(), static_cast<int>(t.log_key_blob.size()));
            const int c = ZEVO_VFS_close(fd);
            r = n < 0 ? n : (n != static_cast<int>(t.log_key_blob.size()) || c < 0 ? io_error : 0);
        }
    }
    std::fputs("write log end\n", stdout);
    std::fflush(stdout);
    return r;
}

}  // namespace kernite
