// Calls on names: copy, rename, unlink, existence and directories.
//
// A copy is decrypted and encrypted again under a nonce of its own, and both
// a copy and a rename that changes a file's name make the new file under a
// temporary name and rename it into place, so the name always holds the old
// file or the new one with a header for its name. A rename that keeps the
// last component, or moves a directory, needs no new header.
#include <string.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "casket/casket.h"
#include "error_word.h"
#include "file_ops.h"
#include "storage_path.h"
#include "vklog/log.h"

namespace casket {
namespace {

// A path argument's refusals: null, and (refuse_empty) the empty path.
bool path_ok(const char *path, bool refuse_empty, const char *function)
{
    if (path == nullptr) {
        log_err_at(function, " failed ! invalid parameters > NULL\n\n");
        failed(EINVAL);
        return false;
    }
    if (refuse_empty && *path == '\0') {
        log_err_at(function, " failed ! invalid parameters > 0\n\n");
        failed(EINVAL);
        return false;
    }
    return true;
}

// The two paths of a copy or rename as the storage gets them; false for a
// null path or two paths that name one file.
bool two_paths(const char *from, const char *to, const char **a, const char **b, const char *function)
{
    if (!path_ok(from, false, function) || !path_ok(to, false, function))
        return false;
    *a = storage_path(from);
    *b = storage_path(to);
    if (std::strcmp(*a, *b) == 0) {
        log_err_at(function, " failed ! invalid parameters > same file\n\n");
        failed(EINVAL);
        return false;
    }
    return true;
}

bool is_directory(const char *path)
{
    const uint64_t handle = sst_l2_opendir(path);
    if (handle == 0)
        return false;
    sst_l2_closedir(handle);
    return true;
}

int plain_rename(const char *a, const char *b)
{
    const int r = sst_l2_rename(a, b);
    if (r < 0)
        log_err_at("f_rename", " failed ! sst_l2_rename returned %d\n\n\n", r);
    return r;
}

// The rename of a file that is open in this program: its descriptors stay on
// it. The header follows the rename; when it cannot, the file goes back.
int rename_in_place(const char *a, const char *b)
{
    const int r = plain_rename(a, b);
    if (r < 0)
        return r;
    if (rewrite_name_hash(b, last_component(b)) == 0)
        return 0;
    const int error = f_error();
    sst_l2_rename(b, a);
    return failed(error);
}

int rename_by_copy(const char *a, const char *b)
{
    const std::string temp = temp_path_for(b);
    const int copied = sst_l2_copy(a, temp.c_str());
    if (copied < 0) {
        if (f_error() == ENAMETOOLONG)
            return rename_in_place(a, b);
        log_err_at("f_rename", " failed ! sst_l2_copy returned %d\n\n\n", copied);
        return copied;
    }
    if (rewrite_name_hash(temp.c_str(), last_component(b)) != 0) {
        const int error = f_error();
        sst_l2_unlink(temp.c_str());
        return failed(error);
    }
    const int moved = plain_rename(temp.c_str(), b);
    if (moved < 0) {
        const int error = f_error();
        sst_l2_unlink(temp.c_str());
        return failed(error);
    }
    const int removed = sst_l2_unlink(a);
    if (removed != 0) {
        log_err_at("f_rename", " failed ! the source is kept, sst_l2_unlink returned %d\n\n\n", removed);
        return -1;
    }
    return 0;
}

// The data of the open file src, decrypted and encrypted again into the new
// file dst.
int copy_data(int src, int dst)
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[data_chunk]);
    if (!buffer)
        return failed(ENOMEM);
    int result = 0;
    for (;;) {
        const int n = f_read(src, buffer.get(), data_chunk);
        if (n <= 0) {
            result = n;
            break;
        }
        if (f_write(dst, buffer.get(), n) != n) {
            result = -1;
            break;
        }
    }
    ::explicit_bzero(buffer.get(), data_chunk);
    return result;
}

int copy_file(const char *a, const char *b)
{
    const int src = open_storage_path(a, flag::read_only, default_file_mode);
    if (src < 0)
        return src;
    const std::string temp = temp_path_for(b);
    Nonce nonce{};
    const int dst = make_file(temp.c_str(), last_component(b), default_file_mode, &nonce);
    int r = dst < 0 ? -1 : 0;
    if (r == 0 && !open_files::add({dst, nonce})) {
        sst_l2_close(dst);
        r = failed(EIO);
    } else if (r == 0) {
        r = copy_data(src, dst);
        if (f_close(dst) != 0)
            r = -1;
    }
    f_close(src);
    if (r == 0)
        r = plain_rename(temp.c_str(), b) < 0 ? -1 : 0;
    if (r != 0 && dst >= 0) {
        const int error = f_error();
        sst_l2_unlink(temp.c_str());
        failed(error);
    }
    return r;
}

}  // namespace
}  // namespace casket

using namespace casket;

extern "C" {

int f_copy(const char *from, const char *to)
{
    const char *a = nullptr, *b = nullptr;
    if (!two_paths(from, to, &a, &b, "f_copy"))
        return -1;
    std::lock_guard g(names_lock());
    return copy_file(a, b);
}

int f_rename(const char *from, const char *to)
{
    const char *a = nullptr, *b = nullptr;
    if (!two_paths(from, to, &a, &b, "f_rename"))
        return -1;
    std::lock_guard g(names_lock());
    if (last_component(a) == last_component(b) || is_directory(a))
        return plain_rename(a, b);
    const int fd = storage_open(a, flag::read_only, default_file_mode);
    if (fd < 0) {
        log_err_at("f_rename", " failed ! sst_l2_fopen returned %d\n\n\n", fd);
        return fd;
    }
    File_header h;
    const int checked = read_header(fd, h);
    sst_l2_close(fd);
    if (checked != 0)
        return -1;
    return open_files::nonce_in_use(h.nonce) ? rename_in_place(a, b) : rename_by_copy(a, b);
}

int f_unlink(const char *path)
{
    if (!path_ok(path, true, "f_unlink"))
        return -1;
    return sst_l2_unlink(storage_path(path));
}

int f_mkdir(const char *path, int mode)
{
    if (!path_ok(path, true, "f_mkdir"))
        return -1;
    return sst_l2_mkdir(storage_path(path), mode & dir_mode_mask);
}

int f_rmdir(const char *path)
{
    if (!path_ok(path, true, "f_rmdir"))
        return -1;
    return sst_l2_rmdir(storage_path(path));
}

int64_t f_opendir(const char *path)
{
    if (!path_ok(path, true, "f_opendir"))
        return -1;
    return static_cast<int64_t>(sst_l2_opendir(storage_path(path)));
}

int f_readdir(uint64_t handle, uint32_t count, void *entries)
{
    const int n = sst_l2_readdir(handle, count, entries);
    return n < 0 ? n : std::min(n, static_cast<int>(std::min<uint32_t>(count, INT32_MAX)));
}

int f_closedir(uint64_t handle)
{
    return sst_l2_closedir(handle);
}

int f_get_proinfo_path(char *buf)
{
    return sst_l2_get_proinfo_path(buf);
}

int f_exist(const char *path)
{
    if (path == nullptr) {
        log_err(" failed ! invalid parameters > NULL\n\n");
        return failed(EINVAL);
    }
    const int fd = storage_open(storage_path(path), flag::read_only, default_file_mode);
    if (fd < 0)
        return 0;
    sst_l2_close(fd);
    return 1;
}

int f_stat(const char *, void *)
{
    log_err("f_stat is NOT implemented.\n");
    return -1;
}
}
