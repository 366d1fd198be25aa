// Secure-data files through the file library's platform-named calls.
#include "util/sd_files.h"

#include "casket/casket.h"
#include "util/scoped_fd.h"
#include "util/string_helpers.h"
#include "vklog/log.h"
#include "vkvfs/window.h"

namespace {

namespace flag = vkvfs::open_flag;
constexpr int open_read = 0;
// Read-write, created when missing, and cut: a shorter rewrite leaves no old
// tail, and the file library draws a fresh nonce for it.
constexpr int open_rewrite = 02 | flag::creat | flag::trunc;
constexpr int dir_mode = 0700;

// A secure-data file, opened with the flags.
class Sd_file : public Scoped_fd<vk_pf_ts_cp_close> {
public:
    Sd_file(const char *path, int flags) : Scoped_fd(vk_pf_ts_cp_open(path, flags)) {}
};

}  // namespace

int create_sd_dir(const char *path)
{
    if (str_is_empty(path))
        return FILE_BAD_ARGUMENT;
    if (vk_pf_ts_exist(path) == 1)
        return FILE_OK;
    const int err = vk_pf_ts_mkdir(path, dir_mode);
    if (err != 0)
        vk_pf_log_err("Failed to create dir %s , err:%d\n\n", path, err);
    return err;
}

int delete_sd_dir(const char *path)
{
    if (str_is_empty(path))
        return FILE_BAD_ARGUMENT;
    const int err = vk_pf_ts_rmdir(path);
    if (err != 0)
        vk_pf_log_err("Failed to delete dir %s , err:%d\n\n", path, err);
    return err;
}

int rename_sd_file(const char *from, const char *to)
{
    if (str_is_empty(from) || str_is_empty(to))
        return FILE_FAILED;
    return vk_pf_ts_rename(from, to);
}

int rename_sd_file_cp(const char *from, const char *to)
{
    if (str_is_empty(from) || str_is_empty(to))
        return FILE_FAILED;
    return vk_pf_ts_cp_rename(from, to);
}

int is_sd_file_exist(const char *path)
{
    if (str_is_empty(path))
        return 0;
    return vk_pf_ts_cp_exist(path) == 1 ? 1 : 0;
}

int get_sd_file_size(const char *path)
{
    if (str_is_empty(path))
        return FILE_SIZE_BAD_PATH;
    Sd_file file(path, open_read);
    if (!file.is_open()) {
        vk_pf_log_err("open file failed, path: '%s',  err: %d\n", path, vk_pf_ts_error());
        return FILE_SIZE_NO_FILE;
    }
    return vk_pf_ts_cp_size(file.fd());
}

int read_sd_file(const char *path, void *buffer, uint32_t len)
{
    if (str_is_empty(path) || buffer == nullptr || bad_length(len))
        return FILE_BAD_ARGUMENT;
    Sd_file file(path, open_read);
    if (!file.is_open()) {
        vk_pf_log_err("read file failed, path: '%s',  err: %d\n", path, vk_pf_ts_error());
        return FILE_OPEN_FAILED;
    }
    if (vk_pf_ts_cp_read(file.fd(), static_cast<uint8_t *>(buffer), static_cast<int>(len)) !=
        static_cast<int>(len)) {
        vk_pf_log_err("read file failed, path: '%s',  err: %d\n", path, vk_pf_ts_error());
        return FILE_SHORT_READ;
    }
    return FILE_OK;
}

int write_sd_file(const char *path, const void *data, uint32_t len)
{
    if (str_is_empty(path) || data == nullptr || bad_length(len))
        return FILE_BAD_ARGUMENT;
    Sd_file file(path, open_rewrite);
    if (!file.is_open()) {
        vk_pf_log_err("write file failed, path: '%s',err: %d\n", path, vk_pf_ts_error());
        return FILE_OPEN_FAILED;
    }
    if (vk_pf_ts_cp_write(file.fd(), static_cast<const uint8_t *>(data), static_cast<int>(len)) !=
        static_cast<int>(len)) {
        vk_pf_log_err("write file failed, path: '%s',err: %d\n", path, vk_pf_ts_error());
        return FILE_SHORT_WRITE;
    }
    return FILE_OK;
}

int delete_sd_file(const char *path)
{
    if (str_is_empty(path))
        return FILE_BAD_ARGUMENT;
    if (is_sd_file_exist(path) == 0)
        return FILE_OK;
    if (vk_pf_ts_cp_unlink(path) != 0) {
        vk_pf_log_err("delete file '%s' failed\n\n", path);
        return FILE_DELETE_FAILED;
    }
    return FILE_OK;
}
