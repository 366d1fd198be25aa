// The fc_ calls: files under enciphered names whose data goes through the
// name layer's counter blocks 0^12 || BE32(p / 16) before the data layer
// encrypts it again. A gap is filled here, through both layers, so that it
// reads back as zeros.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "casket/casket.h"
#include "ctr_layers.h"
#include "error_word.h"
#include "file_ops.h"
#include "vklog/log.h"

namespace casket {
namespace {

// Room for the longest enciphered path, 256 bytes, and its terminating zero.
constexpr size_t cipher_path_size = 257;

// The enciphered form of path; false with error 22 for a null path and 36
// for one whose enciphered form does not fit.
bool cipher_path(const char *path, char (&out)[cipher_path_size])
{
    // change_path_to_cipher_path answers -1 for a null path, a missing key and a path that is too
    // long alike. Testing the first two here gives each its own error and leaves ENAMETOOLONG for
    // the last.
    if (path == nullptr) {
        failed(EINVAL);
        return false;
    }
    if (!name_layer().keyed()) {
        failed(EIO);
        return false;
    }
    std::fill(std::begin(out), std::end(out), '\0');
    if (change_path_to_cipher_path(path, out) != 0) {
        failed(ENAMETOOLONG);
        return false;
    }
    return true;
}

// Writes n bytes of data through the second layer at position p: the
// count written, or -1.
int write_layered(int fd, uint32_t p, const uint8_t *data, uint32_t n, const char *function)
{
    // The caller's data is const and must stay as it is, so each chunk is enciphered into this
    // buffer.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[data_chunk]);
    if (!buffer)
        return failed(ENOMEM);
    uint32_t total = 0;
    while (total < n) {
        // 70000 bytes go out as 32768, 32768 and 4464.
        const uint32_t chunk = std::min(n - total, data_chunk);
        // The keystream depends on the file position alone: position 40 lies 8 bytes into block 2.
        // That lets a write start anywhere and still match what fc_read computes for the same
        // bytes.
        if (name_layer().crypt(second_layer_counter(p), block_offset(p), data + total, buffer.get(), chunk) !=
            0)
            return failed(EIO);
        const int w = f_write(fd, buffer.get(), static_cast<int>(chunk));
        if (w < 0) {
            log_err_at(function, "write data to file failed, error=%d\n", f_error());
            return -1;
        }
        // Both advance by what was really written, not by the chunk, to keep the counter in step
        // with the file position.
        total += static_cast<uint32_t>(w);
        p += static_cast<uint32_t>(w);
        // A short write ends the loop, and the caller gets the smaller count instead of an error.
        if (static_cast<uint32_t>(w) < chunk)
            break;
    }
    return static_cast<int>(total);
}

// Fills from the end s up to p through both layers.
int fill_layered_gap(int fd, int s, int p)
{
    // fc_write_ch writes at the current position, so the descriptor is moved to the end first. An
    // end other than s means the size is no longer what the caller measured, and nothing is
    // filled.
    if (f_lseek(fd, 0, 2) != s)
        return -1;
    const int filled = fc_write_ch(fd, 0, static_cast<uint32_t>(p - s));
    // A partly filled gap counts as a failure, with EIO. After a full fill the position is p.
    return filled == p - s ? 0 : (filled < 0 ? -1 : failed(EIO));
}

}  // namespace
}  // namespace casket

using namespace casket;

// Writes from the current position without looking at the size; fc_write and fc_truncate use it,
// through fill_layered_gap, to lay down zeros.
int fc_write_ch(int fd, uint8_t fill, uint32_t count)
{
    log_msg(2, VK_LOG_DEBUG, "fc_write_ch fd: %d, count: %u\n", fd, count);
    if (count == 0) {
        log_msg(2, VK_LOG_DEBUG, "fc_write_ch, written size: %d\n", 0);
        return 0;
    }
    // The count written is returned as an int, so a larger request could not be reported.
    if (count > INT_MAX)
        return failed(EINVAL);
    const int p = f_tell(fd);
    if (p < 0)
        return -1;
    std::unique_ptr<uint8_t[]> fills(new (std::nothrow) uint8_t[data_chunk]);
    if (!fills)
        return failed(ENOMEM);
    // Filled once and reused for every chunk, which works because write_layered only reads it.
    std::fill_n(fills.get(), data_chunk, fill);
    uint32_t total = 0;
    while (total < count) {
        const uint32_t chunk = std::min(count - total, data_chunk);
        // The position is computed from the starting one instead of being asked for again, relying
        // on f_write to advance by the count it returns.
        const int w = write_layered(fd, static_cast<uint32_t>(p) + total, fills.get(), chunk, "fc_write_ch");
        if (w < 0)
            return -1;
        total += static_cast<uint32_t>(w);
        if (static_cast<uint32_t>(w) < chunk)
            break;
    }
    log_msg(2, VK_LOG_DEBUG, "fc_write_ch, written size: %u\n", total);
    return static_cast<int>(total);
}

extern "C" {

// Only the name is treated here. The descriptor is an ordinary f_ one, and the second layer
// applies only to data moved by the fc_ calls.
int fc_open(const char *path, int flags)
{
    char name[cipher_path_size];
    return cipher_path(path, name) ? f_open(name, flags) : -1;
}

int fc_unlink(const char *path)
{
    char name[cipher_path_size];
    return cipher_path(path, name) ? f_unlink(name) : -1;
}

int fc_exist(const char *path)
{
    char name[cipher_path_size];
    return cipher_path(path, name) ? f_exist(name) : -1;
}

int fc_rename(const char *from, const char *to)
{
    char a[cipher_path_size], b[cipher_path_size];
    // Both names are enciphered before anything is renamed, so a failure on either leaves the
    // files alone.
    return cipher_path(from, a) && cipher_path(to, b) ? f_rename(a, b) : -1;
}

int fc_read(int fd, uint8_t *buf, int n)
{
    if (buf == nullptr)
        return failed(EINVAL);
    log_msg(2, VK_LOG_DEBUG, "fc_read start \n");
    log_msg(2, VK_LOG_DEBUG, "fc_read +| >>> fd: %d nbyte: %d\n", fd, n);
    if (!name_layer().keyed())
        return failed(EIO);
    // Taken before the read, because f_read moves the position and the counter has to start where
    // the data started.
    const int p = f_tell(fd);
    if (p < 0)
        return -1;
    const int r = f_read(fd, buf, n);
    if (r <= 0)
        return r;
    const auto at = static_cast<uint32_t>(p);
    // Deciphering is the same operation as enciphering in counter mode, so the buffer is processed
    // in place, and only over the r bytes that were read.
    if (name_layer().crypt(second_layer_counter(at), block_offset(at), buf, buf, static_cast<uint32_t>(r)) !=
        0)
        return failed(EIO);
    log_msg(2, VK_LOG_DEBUG, "fc_read +| >>> lreadsize: %d\n", r);
    return r;
}

int fc_write(int fd, const uint8_t *data, int n)
{
    if (data == nullptr || n < 0)
        return failed(EINVAL);
    log_msg(2, VK_LOG_DEBUG, "fc_write fd: %d count: %d\n", fd, n);
    // In append mode the data lands at the end whatever the current position is, so the counter
    // must come from the size. Otherwise it comes from the position.
    const int append = f_is_append(fd);
    if (append < 0)
        return -1;
    int p = 0;
    if (append != 0) {
        p = f_size(fd);
        if (p < 0)
            return -1;
    } else {
        p = f_tell(fd);
        const int s = p < 0 ? -1 : f_size(fd);
        // With size 100 and position 150, 50 layered zeros are written first, which leaves the
        // descriptor at 150 again. This happens even when n is 0.
        if (s < 0 || (s < p && fill_layered_gap(fd, s, p) != 0))
            return -1;
    }
    // The end of the data must still fit an int: p + n may reach INT_MAX but not pass it.
    if (n > INT_MAX - p)
        return failed(EFBIG);
    const int total = write_layered(fd, static_cast<uint32_t>(p), data, static_cast<uint32_t>(n), "fc_write");
    if (total >= 0)
        log_msg(2, VK_LOG_DEBUG, "fc_write written size: %d\n", total);
    return total;
}

int fc_truncate(int fd, int length)
{
    if (length < 0)
        return failed(EINVAL);
    const int s = fc_size(fd);
    if (s < 0)
        return -1;
    // Shrinking needs no work in this layer, since the bytes that remain keep their positions and
    // therefore their keystream.
    if (length <= s)
        return f_truncate(fd, length);
    // Growing moves the descriptor to the new end, so the position is saved here and restored
    // after the fill.
    const int p = fc_tell(fd);
    if (p < 0 || fill_layered_gap(fd, s, length) != 0)
        return -1;
    return fc_lseek(fd, p, 0) == p ? 0 : -1;
}

// Makes the current position the end of the file: it shortens the file when the position lies
// inside it, and grows it with zeros when the position lies past the end.
int fc_cut(int fd)
{
    if (fd < 0)
        return failed(EBADF);
    const int p = fc_tell(fd);
    if (p < 0)
        return -1;
    return fc_truncate(fd, p) == 0 ? 0 : -1;
}

// From here on the calls go straight to the f_ layer. The second layer adds no bytes of its own,
// so positions and sizes are the same in both.
int fc_error(void)
{
    return f_error();
}

int fc_move(int fd, int position)
{
    return f_move(fd, position);
}

int fc_lseek(int fd, int offset, int whence)
{
    return f_lseek(fd, offset, whence);
}

int fc_tell(int fd)
{
    return f_tell(fd);
}

int fc_close(int fd)
{
    return f_close(fd);
}

int fc_size(int fd)
{
    return f_size(fd);
}

int fc_eof(int fd)
{
    return f_eof(fd);
}
}
