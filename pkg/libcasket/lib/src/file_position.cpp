// Logical positions and sizes: the storage's less the 48-byte header, which
// no call ever reaches.
#include <cerrno>
#include <climits>

#include "casket/casket.h"
#include "error_word.h"
#include "file_ops.h"
#include "vklog/log.h"

namespace casket {

// Storage offset 48 is logical 0, so an answer of 100 comes back as 52, while 47 is refused with
// EBADF instead of being returned as a negative position.
int interior_f_tell(int fd)
{
    const int pos = sst_l2_tell(fd);
    if (pos < 0)
        return -1;
    if (pos < static_cast<int>(header_size)) {
        log_err(" failed ! invalid file format > curpos=%ld\n\n", static_cast<long>(pos) - header_size);
        return failed(EBADF);
    }
    return pos - static_cast<int>(header_size);
}

// A file holding nothing but its header has size 0; anything shorter than the header is reported
// as EBADF.
int interior_f_size(int fd)
{
    const int size = sst_l2_size(fd);
    if (size < 0)
        return -1;
    if (size < static_cast<int>(header_size)) {
        log_err(" failed ! invalid file size > size=%d\n\n", size - static_cast<int>(header_size));
        return failed(EBADF);
    }
    return size - static_cast<int>(header_size);
}

int interior_f_lseek(int fd, int offset, int whence)
{
    // The sum is taken in long long because base and offset can each be close to INT_MAX.
    long long base = 0;
    switch (whence) {
    case 0:
        break;
    case 1:
        base = interior_f_tell(fd);
        break;
    case 2:
        base = interior_f_size(fd);
        break;
    default:
        log_err(" failed ! invalid parameters (whence=%d)\n\n", whence);
        return failed(EINVAL);
    }
    // Only the tell or size call above can make base negative; a negative offset is judged on the
    // target instead.
    if (base < 0)
        return -1;
    // The target is not compared with the size, so a position past the end is accepted.
    const long long target = base + offset;
    if (target < 0) {
        log_err(" failed ! invalid parameters (pos=%lld)\n\n", target);
        return failed(ESPIPE);
    }
    // The header is added before the storage seeks, so the largest target is 2147483647 - 48 =
    // 2147483599.
    if (target > INT_MAX - static_cast<long long>(header_size))
        return failed(EINVAL);
    // The storage is placed by its own offset, so no answer of it can move
    // the position into the header.
    const int pos = sst_l2_lseek(fd, static_cast<int>(target + header_size), 0);
    if (pos < 0)
        return -1;
    if (pos != target + header_size)
        return failed(EIO);
    return static_cast<int>(target);
}

}  // namespace casket

using namespace casket;

extern "C" {

int f_lseek(int fd, int offset, int whence)
{
    if (!known_fd(fd, "f_lseek", EINVAL))
        return -1;
    return interior_f_lseek(fd, offset, whence);
}

// Acts as f_lseek with whence 0, except that an unknown descriptor gives EBADF here and EINVAL
// there.
int f_move(int fd, int position)
{
    if (!known_fd(fd, "f_move", EBADF))
        return -1;
    return interior_f_lseek(fd, position, 0);
}

int f_tell(int fd)
{
    if (!known_fd(fd, "f_tell", EINVAL))
        return -1;
    return interior_f_tell(fd);
}

int f_size(int fd)
{
    if (!known_fd(fd, "f_size", EINVAL))
        return -1;
    return interior_f_size(fd);
}

int f_eof(int fd)
{
    if (!known_fd(fd, "f_eof", EINVAL))
        return -1;
    // The size is asked for only once the position is known, so the single check on size covers a
    // failure of either call.
    const int pos = interior_f_tell(fd), size = pos < 0 ? -1 : interior_f_size(fd);
    if (size < 0)
        return -1;
    // A position past the end also counts as the end, and an empty file is at its end from
    // position 0.
    return pos >= size ? 1 : 0;
}
}
