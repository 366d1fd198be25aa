// The stream layer: the f_ calls on a small heap holder of the descriptor,
// in the manner of the C library's stream functions (counts are bytes).
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "casket/casket.h"
#include "error_word.h"
#include "file_ops.h"
#include "vklog/log.h"

namespace {

constexpr int mode_read = casket::flag::read_only;
constexpr int mode_write = casket::flag::write_only | casket::flag::create | casket::flag::truncate;
// No truncate here, so an existing file keeps its data.
constexpr int mode_append = casket::flag::write_only | casket::flag::create | casket::flag::append;

// The open flags of a mode string, or -1 for one that names no mode.
int flags_of(const char *mode)
{
    int flags = 0;
    // An empty mode string lands in the default case through its terminator.
    switch (mode[0]) {
    case 'r':
        flags = mode_read;
        break;
    case 'w':
        flags = mode_write;
        break;
    case 'a':
        flags = mode_append;
        break;
    default:
        return -1;
    }
    const char *next = mode + 1;
    if (*next == 'b')
        ++next;
    // Only the access bits are swapped: "a+" still creates and appends, but reads as well. The 'b'
    // is skipped first, so "rb+" and "r+" give the same flags; whatever follows is ignored.
    if (*next == '+')
        flags = (flags & ~casket::flag::access_mask) | casket::flag::read_write;
    return flags;
}

// size * count bytes, or -1 for negative or overflowing numbers.
int byte_count(int size, int count)
{
    // Dividing keeps the check itself from overflowing: with size 4, a count of 536870911 passes
    // and 536870912 is refused. A size of 0 must be tested before the division.
    if (size < 0 || count < 0 || (size != 0 && count > INT_MAX / size))
        return -1;
    return size * count;
}

// Turns a null holder into descriptor -1, so callers can log it and pass it on without a null
// check of their own.
int holder_fd(const int *holder)
{
    return holder != nullptr ? *holder : -1;
}

}  // namespace

extern "C" {

int *f_fopen(const char *path, const char *mode)
{
    if (path == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    log_msg(2, VK_LOG_DEBUG, "open file by mode %s\n", mode);
    const int flags = flags_of(mode);
    if (flags < 0) {
        errno = EINVAL;
        return nullptr;
    }
    log_msg(2, VK_LOG_DEBUG, "mode->%#x\n", static_cast<unsigned>(flags));
    int *holder = static_cast<int *>(std::malloc(sizeof(int)));
    if (holder == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    *holder = f_open(path, flags);
    log_msg(2, VK_LOG_DEBUG, "file open(fd=%d)\n", *holder);
    // No holder outlives a failed open. The library's own error is copied to errno, where callers
    // of a stream function look for it.
    if (*holder < 0) {
        std::free(holder);
        errno = f_error();
        return nullptr;
    }
    return holder;
}

int f_fclose(int *holder)
{
    if (holder == nullptr)
        return casket::failed(EINVAL);
    // The descriptor is read out before the holder is freed. The holder is gone even when f_close
    // fails, so the caller must not use it again.
    const int fd = *holder;
    log_msg(2, VK_LOG_DEBUG, "fclose file(fd=%d).\n", fd);
    std::free(holder);
    return f_close(fd);
}

int f_fread(void *buf, int size, int count, int *holder)
{
    const int n = byte_count(size, count);
    // The null check has to come before the log line, which dereferences the holder.
    if (holder == nullptr || n < 0)
        return casket::failed(EINVAL);
    log_msg(2, VK_LOG_DEBUG, "fread file(fd=%d) size=%d.\n", *holder, n);
    // The result is f_read's byte count, not a number of items: 3 items of 4 bytes read in full
    // give 12.
    return f_read(*holder, static_cast<uint8_t *>(buf), n);
}

int f_fwrite(const void *buf, int size, int count, int *holder)
{
    const int n = byte_count(size, count);
    if (holder == nullptr || n < 0)
        return casket::failed(EINVAL);
    log_msg(2, VK_LOG_DEBUG, "fwrite file(fd=%d) size=%d.\n", *holder, n);
    return f_write(*holder, static_cast<const uint8_t *>(buf), n);
}

int f_fseek(int *holder, int offset, int whence)
{
    log_msg(2, VK_LOG_DEBUG, "fseek file(fd=%d), offset=%ld, whence=%d\n", holder_fd(holder),
            static_cast<long>(offset), whence);
    return f_lseek(holder_fd(holder), offset, whence);
}

int f_ftell(int *holder)
{
    log_msg(2, VK_LOG_DEBUG, "ftell file(fd=%d)\n", holder_fd(holder));
    return f_tell(holder_fd(holder));
}

int f_fgetc(int *holder)
{
    uint8_t c = 0;
    // The byte is unsigned, so 0xFF comes back as 255 and stays distinct from -1, which stands for
    // both the end of the file and a failed read.
    return f_read(holder_fd(holder), &c, 1) == 1 ? c : -1;
}

char *f_fgets(char *buf, int size, int *holder)
{
    if (buf == nullptr || size <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    log_msg(2, VK_LOG_DEBUG, "fgets file(fd=%d), size=%d\n", holder_fd(holder), size);
    int stored = 0;
    // One place is kept for the terminator: size 4 on "abcdef" stores "abc". Each byte is a
    // separate f_read, so the file position ends right after the last byte stored.
    while (stored < size - 1) {
        const int c = f_fgetc(holder);
        if (c < 0)
            break;
        buf[stored++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    // Nothing was stored, so buf is left untouched. An end or error after some bytes still returns
    // those bytes.
    if (stored == 0)
        return nullptr;
    buf[stored] = '\0';
    return buf;
}

int f_feof(int *holder)
{
    log_msg(2, VK_LOG_DEBUG, "f_feof (fd=%d).\n", holder_fd(holder));
    return f_eof(holder_fd(holder));
}

int f_fputs(const char *s, int *holder)
{
    if (s == nullptr)
        return casket::failed(EINVAL);
    const size_t len = std::strlen(s);
    // Checked before the cast to int below, which could not hold a longer length.
    if (len > INT_MAX)
        return casket::failed(EINVAL);
    log_msg(2, VK_LOG_DEBUG, "fputs file(fd=%d), strlen=%d\n", holder_fd(holder), static_cast<int>(len));
    const int n = static_cast<int>(len);
    // A short write also gives -1, although part of the string may already be in the file.
    return f_fwrite(s, 1, n, holder) == n ? n : -1;
}

int f_fflush(int *holder)
{
    log_msg(2, VK_LOG_DEBUG, "fflush file(fd=%d)\n", holder_fd(holder));
    // This layer buffers nothing, since f_fwrite hands its data straight to f_write; there is
    // nothing to flush.
    return 0;
}

int f_ferror(int *holder)
{
    log_msg(2, VK_LOG_DEBUG, "ferror file(fd=%d)\n", holder_fd(holder));
    return 0;
}
}
