// Opening and closing encrypted files, their headers, and the error word.
//
// A file takes its place at its name in one step: it is made under a temporary
// name with its whole header and then renamed, so a file at a name always has
// a header. An existing file's header is checked before anything is changed;
// a truncating open then cuts the data and, unless the file is open already
// in this program, gives the file a fresh nonce, so a rewrite never reuses the
// keystream of the data it replaces.
#include <cerrno>

#include "casket/casket.h"
#include "ctr_layers.h"
#include "error_word.h"
#include "file_ops.h"
#include "storage_path.h"
#include "vklog/log.h"

namespace casket {
namespace {

// Closes a storage descriptor when the scope ends.
class Storage_fd {
public:
    explicit Storage_fd(int fd) : fd_(fd) {}
    ~Storage_fd()
    {
        if (fd_ >= 0)
            sst_l2_close(fd_);
    }
    Storage_fd(const Storage_fd &) = delete;
    Storage_fd &operator=(const Storage_fd &) = delete;
    int get() const { return fd_; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

enum class Found { yes, no, failed };

// Checks the header of the file at name and applies a truncating open to it;
// *nonce is the nonce its data is under afterwards.
Found open_existing(const char *name, const Name_hash &hash, int flags, Nonce *nonce)
{
    Storage_fd fd(storage_open(name, flag::read_write, default_file_mode));
    if (fd.get() < 0) {
        if (sst_l2_get_error() == ENOENT)
            return Found::no;
        log_err_at("f_open_with_mode", " failed ! sst_l2_fopen returned %d\n\n\n", fd.get());
        return Found::failed;
    }
    if ((flags & (flag::create | flag::exclusive)) == (flag::create | flag::exclusive)) {
        log_err_at("f_open_with_mode", " failed ! the file exists\n\n\n");
        failed(EEXIST);
        return Found::failed;
    }
    File_header h;
    if (read_header(fd.get(), h) != 0)
        return Found::failed;
    if (h.name_hash != hash) {
        log_err_at("f_open_with_mode", " failed ! bad encrypted file format \n\n\n");
        failed(EBADF);
        return Found::failed;
    }
    if ((flags & flag::truncate) != 0) {
        File_header fresh = h;
        if (!open_files::nonce_in_use(h.nonce) && draw_nonce(fresh.nonce) != 0) {
            log_err_at("f_open_with_mode", " failed ! vk_pf_cp_rd_random failed\n\n\n");
            failed(EIO);
            return Found::failed;
        }
        // Cut first: a rewrite of the header that does not happen leaves an
        // empty file under its old nonce.
        if (sst_l2_truncate(fd.get(), header_size) != 0) {
            log_err_at("f_open_with_mode", " failed ! sst_l2_truncate returned -1\n\n\n");
            return Found::failed;
        }
        if (fresh.nonce != h.nonce && write_header(fd.get(), fresh) != 0)
            return Found::failed;
        h = fresh;
    }
    *nonce = h.nonce;
    return Found::yes;
}

// Makes the file at name with a header for its own name.
int create_file(const char *name, int mode, Nonce *nonce)
{
    const std::string temp = temp_path_for(name);
    const int fd = make_file(temp.c_str(), last_component(name), mode, nonce);
    if (fd < 0)
        return -1;
    const int closed = sst_l2_close(fd);
    const int moved = closed == 0 ? sst_l2_rename(temp.c_str(), name) : -1;
    if (moved != 0) {
        log_err_at("f_open_with_mode", " failed ! sst_l2_rename returned %d\n\n\n", moved);
        sst_l2_unlink(temp.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

std::recursive_mutex &names_lock()
{
    static std::recursive_mutex m;
    return m;
}

int storage_open(const char *path, int flags, int mode)
{
    const int fd = sst_l2_fopen(path, flags, mode);
    if (fd >= 0 && open_files::find(fd)) {
        log_err(" failed ! the storage gave descriptor %d twice\n\n\n", fd);
        return failed(EIO);
    }
    return fd;
}

std::optional<encrypt_file_object> known_fd(int fd, const char *function, int error)
{
    auto record = open_files::find(fd);
    if (!record) {
        log_err_at(function, " failed ! invalid parameter > fd=%d\n\n", fd);
        failed(error);
    }
    return record;
}

int read_header(int fd, File_header &out)
{
    Header_bytes b{};
    const int n = sst_l2_read(fd, b.data(), b.size());
    if (n != static_cast<int>(header_size)) {
        log_err(" failed ! sst_l2_read returned %d\n\n\n", n);
        return failed(EBADF);
    }
    const int r = interior_decrypt(b);
    if (r != 0) {
        log_err(" failed ! interior_decrypt returned %d\n\n\n", r);
        return failed(EBADF);
    }
    out = decode_header(b);
    if (!out.format_ok()) {
        log_err(" failed ! bad encrypted file format \n\n\n");
        return failed(EBADF);
    }
    return 0;
}

int write_header(int fd, const File_header &h)
{
    Header_bytes b = encode_header(h);
    const int r = interior_encrypt(b);
    if (r != 0) {
        log_err(" failed ! interior_encrypt returned %d\n\n\n", r);
        return failed(EBADF);
    }
    if (sst_l2_lseek(fd, 0, 0) != 0)
        return failed(EIO);
    const int n = sst_l2_write(fd, b.data(), b.size());
    if (n != static_cast<int>(header_size)) {
        log_err(" failed ! sst_l2_write returned %d\n\n\n", n);
        return failed(EBADF);
    }
    return 0;
}

int rewrite_name_hash(const char *path, std::string_view name)
{
    Storage_fd fd(storage_open(path, flag::read_write, default_file_mode));
    if (fd.get() < 0) {
        log_err(" failed ! sst_l2_fopen returned %d\n\n\n", fd.get());
        return -1;
    }
    File_header h;
    if (read_header(fd.get(), h) != 0)
        return -1;
    const int r = interior_sha256(name, h.name_hash);
    if (r != 0) {
        log_err(" failed ! interior_sha256 returned %d\n\n\n", r);
        return failed(EINVAL);
    }
    return write_header(fd.get(), h);
}

int make_file(const char *path, std::string_view name, int mode, Nonce *nonce)
{
    File_header h;
    const int hashed = interior_sha256(name, h.name_hash);
    if (hashed != 0) {
        log_err(" failed ! interior_sha256 returned %d\n\n\n", hashed);
        failed(EINVAL);
        return hashed;
    }
    Storage_fd fd(storage_open(path, flag::read_write | flag::create | flag::truncate, mode));
    if (fd.get() < 0) {
        log_err(" failed ! sst_l2_fopen returned %d\n\n\n", fd.get());
        return fd.get();
    }
    // A zero or repeated nonce would put two files, or both layers, under
    // one keystream.
    if (draw_nonce(h.nonce) != 0) {
        log_err(" failed ! vk_pf_cp_rd_random failed\n\n\n");
        failed(EIO);
    } else if (write_header(fd.get(), h) == 0) {
        *nonce = h.nonce;
        return fd.release();
    }
    sst_l2_close(fd.release());
    sst_l2_unlink(path);
    return -1;
}

int open_storage_path(const char *name, int flags, int mode)
{
    if (!data_layer().keyed()) {
        log_err_at("f_open_with_mode", " failed ! the file key is not set\n\n\n");
        return failed(EIO);
    }
    Name_hash hash;
    const int hashed = interior_sha256(last_component(name), hash);
    if (hashed != 0) {
        log_err_at("f_open_with_mode", " failed ! interior_sha256 returned %d\n\n\n", hashed);
        failed(EINVAL);
        return hashed;
    }
    flags &= flag::allowed;
    std::lock_guard g(names_lock());
    Nonce nonce{};
    switch (open_existing(name, hash, flags, &nonce)) {
    case Found::failed:
        return -1;
    case Found::no:
        if ((flags & flag::create) == 0 || create_file(name, mode & file_mode_mask, &nonce) != 0)
            return -1;
        break;
    case Found::yes:
        break;
    }
    const int fd =
        storage_open(name, flags & ~(flag::create | flag::exclusive | flag::truncate), mode & file_mode_mask);
    if (fd < 0) {
        log_err_at("f_open_with_mode", " failed ! sst_l2_fopen returned %d\n\n\n", fd);
        return fd;
    }
    if (sst_l2_lseek(fd, header_size, 0) != static_cast<int>(header_size)) {
        sst_l2_close(fd);
        return failed(EIO);
    }
    // A number the storage gave out twice would put two files under one
    // record; the one already open keeps it.
    if (!open_files::add({fd, nonce})) {
        log_err_at("f_open_with_mode", " failed ! the storage gave descriptor %d twice\n\n\n", fd);
        return failed(EIO);
    }
    return fd;
}

}  // namespace casket

using namespace casket;

extern "C" {

int f_open_with_mode(const char *path, int flags, int mode)
{
    if (path == nullptr) {
        log_err(" failed ! invalid parameters > NULL\n\n");
        return failed(EINVAL);
    }
    return open_storage_path(storage_path(path), flags, mode);
}

int f_open(const char *path, int flags)
{
    return f_open_with_mode(path, flags, default_file_mode);
}

int f_close(int fd)
{
    if (!open_files::take(fd)) {
        log_err(" failed ! ! invalid parameter > fd=%d\n\n", fd);
        return failed(EINVAL);
    }
    return sst_l2_close(fd) == 0 ? 0 : -1;
}

int f_is_append(int fd)
{
    if (!known_fd(fd, "f_is_append", EINVAL))
        return -1;
    const int flags = sst_l2_getflag(fd);
    if (flags < 0)
        return -1;
    return (flags & flag::append) != 0 ? 1 : 0;
}

int f_error(void)
{
    return sst_l2_get_error();
}

void f_clearerr(void)
{
    sst_l2_clr_error();
}

void f_set_error(int error)
{
    sst_l2_set_error(error);
}

int interior_update_file_header(const char *path)
{
    if (path == nullptr)
        return failed(EINVAL);
    return rewrite_name_hash(path, last_component(path));
}
}
