// The POSIX-like family: the f_ calls, with errno taking the library's error
// word when one fails.
#include <cerrno>

#include "casket/casket.h"
#include "file_ops.h"
#include "vklog/log.h"

namespace {

// The combination POSIX defines for creat: 1 | 0x40 | 0x200 = 0x241.
constexpr int creat_flags = casket::flag::write_only | casket::flag::create | casket::flag::truncate;

// errno is written only for a negative result, so a success, including a count of 0 or a short
// one, leaves its old value in place. The error word is read directly after the wrapped call,
// before anything else can change it.
int with_errno(int result)
{
    if (result < 0)
        errno = f_error();
    return result;
}

// errno is set after the logging, so that nothing done while logging can replace ENOSYS. The
// library's own error word is not touched.
int not_provided(const char *what)
{
    log_err("%s function is NOT implemented.\n", what);
    errno = ENOSYS;
    return -1;
}

}  // namespace

extern "C" {

int wrap_open(const char *path, int flags)
{
    return with_errno(f_open(path, flags));
}

// The only open in this family that passes a mode on; the flags are fixed, so an existing file is
// opened for truncation.
int wrap_creat(const char *path, int mode)
{
    return with_errno(f_open_with_mode(path, creat_flags, mode));
}

int wrap_close(int fd)
{
    return with_errno(f_close(fd));
}

int wrap_read(int fd, void *buf, int n)
{
    return with_errno(f_read(fd, static_cast<uint8_t *>(buf), n));
}

int wrap_write(int fd, const void *buf, int n)
{
    return with_errno(f_write(fd, static_cast<const uint8_t *>(buf), n));
}

int wrap_lseek(int fd, int offset, int whence)
{
    return with_errno(f_lseek(fd, offset, whence));
}

int wrap_remove(const char *path)
{
    return with_errno(f_unlink(path));
}

int wrap_mkdir(const char *path, int mode)
{
    return with_errno(f_mkdir(path, mode));
}

// f_fopen sets errno itself.
int *wrap_fopen(const char *path, const char *mode)
{
    return f_fopen(path, mode);
}

int wrap_fclose(int *holder)
{
    return with_errno(f_fclose(holder));
}

// A short count is passed through as it is, without touching errno.
int wrap_fread(void *buf, int size, int count, int *holder)
{
    return with_errno(f_fread(buf, size, count, holder));
}

int wrap_fwrite(const void *buf, int size, int count, int *holder)
{
    return with_errno(f_fwrite(buf, size, count, holder));
}

int wrap_fseek(int *holder, int offset, int whence)
{
    return with_errno(f_fseek(holder, offset, whence));
}

int wrap_fgetc(int *holder)
{
    return with_errno(f_fgetc(holder));
}

int wrap_ftell(int *holder)
{
    return with_errno(f_ftell(holder));
}

// Both arguments are ignored, so -1 with ENOSYS says nothing about whether the path exists.
int wrap_access(const char *, int)
{
    return not_provided("access");
}

void *wrap_opendir(const char *)
{
    // The -1 is dropped because a pointer is returned, but errno stays ENOSYS.
    not_provided("opendir");
    return nullptr;
}

int wrap_closedir(void *)
{
    return not_provided("closedir");
}
}
