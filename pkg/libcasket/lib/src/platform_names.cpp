// The platform-named families: each call is the f_ call of its suffix.
#include "casket/casket.h"

extern "C" {

// Reads the same error word as f_error, so it has to be asked before another call of either family
// can replace the value.
int vk_pf_ts_error(void)
{
    return f_error();
}
// Takes no mode, so the permissions of a file it creates are left to f_open. The descriptor is the
// one f_open returned, with no translation, and can be passed to the f_ calls or to either family
// here.
int vk_pf_ts_open(const char *path, int flags)
{
    return f_open(path, flags);
}
int vk_pf_ts_rename(const char *from, const char *to)
{
    return f_rename(from, to);
}
int vk_pf_ts_read(int fd, uint8_t *buf, int n)
{
    return f_read(fd, buf, n);
}
int vk_pf_ts_write(int fd, const uint8_t *data, int n)
{
    return f_write(fd, data, n);
}
int vk_pf_ts_lseek(int fd, int offset, int whence)
{
    return f_lseek(fd, offset, whence);
}
int vk_pf_ts_tell(int fd)
{
    return f_tell(fd);
}
// Closes the descriptor for every family at once, since none of them keeps a record of its own.
int vk_pf_ts_close(int fd)
{
    return f_close(fd);
}
int vk_pf_ts_size(int fd)
{
    return f_size(fd);
}
int vk_pf_ts_eof(int fd)
{
    return f_eof(fd);
}
int vk_pf_ts_unlink(const char *path)
{
    return f_unlink(path);
}
int vk_pf_ts_truncate(int fd, int length)
{
    return f_truncate(fd, length);
}
int vk_pf_ts_exist(const char *path)
{
    return f_exist(path);
}
// The directory calls exist in this family only; the vk_pf_ts_cp_ set below has no counterpart to
// them.
int vk_pf_ts_mkdir(const char *path, int mode)
{
    return f_mkdir(path, mode);
}
int vk_pf_ts_rmdir(const char *path)
{
    return f_rmdir(path);
}

// The second family forwards to the same f_ functions as the first, so the two share descriptors,
// positions and the error word. A change of behaviour made in an f_ call shows in both.
int vk_pf_ts_cp_error(void)
{
    return f_error();
}
int vk_pf_ts_cp_open(const char *path, int flags)
{
    return f_open(path, flags);
}
int vk_pf_ts_cp_rename(const char *from, const char *to)
{
    return f_rename(from, to);
}
int vk_pf_ts_cp_read(int fd, uint8_t *buf, int n)
{
    return f_read(fd, buf, n);
}
int vk_pf_ts_cp_write(int fd, const uint8_t *data, int n)
{
    return f_write(fd, data, n);
}
int vk_pf_ts_cp_lseek(int fd, int offset, int whence)
{
    return f_lseek(fd, offset, whence);
}
int vk_pf_ts_cp_tell(int fd)
{
    return f_tell(fd);
}
int vk_pf_ts_cp_close(int fd)
{
    return f_close(fd);
}
int vk_pf_ts_cp_size(int fd)
{
    return f_size(fd);
}
int vk_pf_ts_cp_eof(int fd)
{
    return f_eof(fd);
}
int vk_pf_ts_cp_unlink(const char *path)
{
    return f_unlink(path);
}
int vk_pf_ts_cp_truncate(int fd, int length)
{
    return f_truncate(fd, length);
}
int vk_pf_ts_cp_exist(const char *path)
{
    return f_exist(path);
}
}
