// Normal-world files through the file-system client.
#include "util/dataspace_helpers.h"
#include "util/file_helpers.h"
#include "util/scoped_fd.h"
#include "util/string_helpers.h"
#include "vklog/log.h"
#include "vkvfs/window.h"

namespace {

namespace flag = vkvfs::open_flag;
constexpr int open_read = 0;
constexpr int open_read_write = 2;
// Write-only, created when missing, and cut: a shorter rewrite leaves no old tail.
constexpr int open_rewrite = 01 | flag::creat | flag::trunc;
constexpr int file_mode = 0660;
constexpr int dir_mode = 0777;

// A file of the file-system client, opened with the flags and the mode.
class Vfs_file : public Scoped_fd<ZEVO_VFS_close> {
public:
    Vfs_file(const char *path, int flags, int mode = 0) : Scoped_fd(ZEVO_VFS_open(path, flags, mode)) {}
};

}  // namespace

int write_vfs_file(const char *path, const void *data, uint32_t len)
{
    if (str_is_empty(path) || data == nullptr || bad_length(len))
        return FILE_BAD_ARGUMENT;
    Vfs_file file(path, open_rewrite, file_mode);
    if (!file.is_open())
        return FILE_OPEN_FAILED;
    const int count = ZEVO_VFS_write(file.fd(), data, static_cast<int>(len));
    if (count != static_cast<int>(len)) {
        vk_pf_log_err("write count %d != expected %d\n\n", count, static_cast<int>(len));
        return FILE_SHORT_WRITE;
    }
    return FILE_OK;
}

int read_vfs_file(const char *path, void *buffer, uint32_t len)
{
    if (str_is_empty(path) || buffer == nullptr || bad_length(len))
        return FILE_BAD_ARGUMENT;
    Vfs_file file(path, open_read);
    if (!file.is_open())
        return FILE_OPEN_FAILED;
    const int count = ZEVO_VFS_read(file.fd(), buffer, static_cast<int>(len));
    if (count != static_cast<int>(len)) {
        vk_pf_log_err("read count %d != expected %d\n\n", count, static_cast<int>(len));
        return FILE_SHORT_READ;
    }
    return FILE_OK;
}

int delete_vfs_file(const char *path)
{
    if (str_is_empty(path))
        return FILE_BAD_ARGUMENT;
    const int res = ZEVO_VFS_unlink(path);
    if (res != 0) {
        vk_pf_log_err("delete file '%s' failed: res (%d)\n\n", path, res);
        return FILE_DELETE_FAILED;
    }
    return FILE_OK;
}

int is_vfs_file_exist(const char *path)
{
    if (str_is_empty(path))
        return 0;
    Vfs_file file(path, open_read);
    if (!file.is_open()) {
        vk_pf_log_msg(VK_LOG_DEBUG, "file '%s' is not existed: fd (%d)\n\n", path, file.fd());
        return 0;
    }
    return 1;
}

int get_vfs_file_size(const char *path)
{
    if (str_is_empty(path))
        return FILE_SIZE_BAD_PATH;
    Vfs_file file(path, open_read);
    if (!file.is_open()) {
        vk_pf_log_err("open file failed, path: '%s' .\n\n", path);
        return FILE_SIZE_NO_FILE;
    }
    const int size = ZEVO_VFS_size(file.fd());
    if (size < 0)
        vk_pf_log_err("read file size failed: %d\n\n", size);
    return size;
}

int create_vfs_dir(const char *path)
{
    if (str_is_empty(path))
        return FILE_BAD_ARGUMENT;
    if (is_vfs_file_exist(path) || ZEVO_VFS_mkdir(path, dir_mode) == 0)
        return FILE_OK;
    vk_pf_log_err("fail to create dir '%s'\n\n", path);
    return FILE_MKDIR_FAILED;
}

int read_vfs_file_ds(const char *path, plat::Cap *out)
{
    if (str_is_empty(path) || out == nullptr)
        return FILE_BAD_ARGUMENT;
    *out = plat::invalid_cap;
    Vfs_file file(path, open_read);
    if (!file.is_open()) {
        vk_pf_log_err("open file failed, path: '%s'\n\n", path);
        return FILE_OPEN_FAILED;
    }
    const int size = ZEVO_VFS_size(file.fd());
    if (size < 0) {
        vk_pf_log_err("get file size failed , err:%d\n\n", size);
        return FILE_FAILED;
    }
    if (static_cast<uint32_t>(size) > vfs_file_ds_max) {
        vk_pf_log_err("file too large: %d > %u\n\n", size, vfs_file_ds_max);
        return FILE_FAILED;
    }
    long count = 0;
    const int err = fill_new_dataspace(
        size, [&](void *addr) { return long{ZEVO_VFS_read(file.fd(), addr, size)}; }, out, &count);
    if (err == -2)
        vk_pf_log_err("read file failed, ret: %d\n\n", static_cast<int>(count));
    return err == 0 ? FILE_OK : FILE_FAILED;
}

int vfs_ioctl(const char *path, int request, vfs_ioctl_arg *argument)
{
    if (str_is_empty(path) || argument == nullptr)
        return FILE_BAD_ARGUMENT;
    Vfs_file node(path, open_read_write);
    if (!node.is_open())
        return FILE_OPEN_FAILED;
    const int err = ZEVO_VFS_ioctl(node.fd(), request, argument);
    if (err < 0) {
        vk_pf_log_err("ioctl failed, err:%d\n", err);
        return FILE_IOCTL_FAILED;
    }
    return err;
}
