/*
 * Serves RPMB block requests from an ordinary file through the file-system client. Set-up refuses
 * a fused device, makes sure that the file exists and closes it again. After that each read or
 * write opens the file, seeks to the block, transfers and closes, so no descriptor is kept in
 * Rpmb_state. select_rpmb_mode installs the two block functions for a non-zero mode.
 */
#include "rpmb_virtual.h"

#include <cerrno>
#include <cstring>

#include "platform/kernel_page.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace blockstore {
namespace {

namespace of = vkvfs::open_flag;

constexpr int rdwr = 2;
// Without creat, a missing file shows as a failed open and open_file turns to create_file.
constexpr int open_flags = rdwr | of::dsync;
constexpr int setup_flags = rdwr | of::creat | of::dsync;
// With excl, creation fails if the file already exists, so create_file does not take over a file
// that merely could not be opened.
constexpr int create_flags = rdwr | of::creat | of::excl | of::dsync;
// The file holds the blocks: only the normal world's agent itself reads it.
constexpr int file_mode = 0600;
constexpr int dir_mode = 0700;
constexpr uint32_t unfused_device = 0x4000;
// Must equal the constant of the same name in rpmb_setup.h, because pipe_program_key compares the
// set-up's result with that one.
constexpr int partition_not_ready = 0x5EADBEEF;

// Makes the directory and the file after a failed open: the descriptor, or -1.
int create_file()
{
    // An existing directory is fine: perhaps only the file is missing.
    if (ZEVO_VFS_mkdir(virtual_rpmb_dir, dir_mode) != 0 && ZEVO_VFS_errno() != EEXIST) {
        log_err("[rpmb-v]create virtual rpmb directory failed,errno %#x.",
                static_cast<unsigned>(ZEVO_VFS_errno()));
        return -1;
    }
    const int fd = ZEVO_VFS_open(virtual_rpmb_file, create_flags, file_mode);
    if (fd < 0)
        log_err("[rpmb-v]create virtual rpmb file failed,errno %#x.",
                static_cast<unsigned>(ZEVO_VFS_errno()));
    return fd < 0 ? -1 : fd;
}

int open_file()
{
    const int fd = ZEVO_VFS_open(virtual_rpmb_file, open_flags, 0);
    if (fd >= 0)
        return fd;
    log_err("[rpmb-v]open virtual rpmb file failed,errno %#x.", static_cast<unsigned>(ZEVO_VFS_errno()));
    return create_file();
}

// Opens the file at block address: the descriptor, or the failure in *r.
int open_at(uint16_t address, int *r)
{
    const int fd = open_file();
    if (fd < 0) {
        *r = -1;
        return -1;
    }
    // The widening comes before the product; the highest address, 65535, gives 16776960, which
    // fits an int.
    const int at = static_cast<int>(uint32_t{address} * 256);
    const int pos = ZEVO_VFS_lseek(fd, at, 0);
    if (pos != at) {
        // The caller never sees this descriptor, so it has to be closed here.
        ZEVO_VFS_close(fd);
        log_err("[rpmb-v]find virtual rpmb coordinate failed,errno %#x.", static_cast<unsigned>(pos));
        *r = pos;
        return -1;
    }
    return fd;
}

}  // namespace

int init_virtual_rpmb(Rpmb_state &s)
{
    // Tested before anything is touched: a clear bit means fused, and then neither the file nor
    // the state changes.
    if ((plat::kernel_platform_word() & unfused_device) == 0) {
        log_err("[rpmb-v]virtual rpmb refused: the device is fused.");
        return -1;
    }
    s.max_wr_size = 16;
    int fd = ZEVO_VFS_open(virtual_rpmb_file, setup_flags, file_mode);
    // This value is positive as an int, so the fd < 0 test below would miss it and it would be
    // closed as if it were a descriptor.
    if (fd == partition_not_ready) {
        log_msg(2, VK_LOG_INFO, "[rpmb-v]partition not ready,delay to open.\n");
        return partition_not_ready;
    }
    // The first open can create the file but not its directory; create_file makes both.
    if (fd < 0 && (fd = create_file()) < 0)
        return -1;
    ZEVO_VFS_close(fd);
    // There is no key to compare in this mode, so the status is fixed and key programming finds
    // nothing to do.
    s.g_rpmb_key_status = key_status::matched;
    ZEVO_VFS_setprop("rpmb", "VIRTUAL");
    s.rpmb_inited = 1;
    return 0;
}

int rpmb_req_vfs_write(Rpmb_state &, uint16_t address, uint32_t size, const uint8_t *data)
{
    int r = 0;
    const int fd = open_at(address, &r);
    if (fd < 0)
        return r;
    const int n = ZEVO_VFS_write(fd, data, static_cast<int>(size));
    ZEVO_VFS_close(fd);
    // A short write is a failure too: it gives -1, while a negative result is passed on as it is.
    if (n != static_cast<int>(size)) {
        log_err("[rpmb-v]write virtual rpmb failed,errno %#x.", static_cast<unsigned>(n < 0 ? n : -1));
        return n < 0 ? n : -1;
    }
    return 0;
}

int rpmb_req_vfs_read(Rpmb_state &, uint16_t address, uint32_t size, uint8_t *out)
{
    int r = 0;
    const int fd = open_at(address, &r);
    if (fd < 0)
        return r;
    const int n = ZEVO_VFS_read(fd, out, static_cast<int>(size));
    ZEVO_VFS_close(fd);
    // A count above size must be caught here, or the subtraction below would wrap and the memset
    // would run past out.
    if (n < 0 || static_cast<uint32_t>(n) > size) {
        log_err("[rpmb-v]read virtual rpmb failed,errno %#x.", static_cast<unsigned>(n));
        std::memset(out, 0, size);
        return n < 0 ? n : -1;
    }
    // For size 512 and a file that ends after the first block, n is 256 and the second 256 bytes
    // become zero.
    std::memset(out + n, 0, size - static_cast<uint32_t>(n));  // past the end: erased
    return 0;
}

}  // namespace blockstore
