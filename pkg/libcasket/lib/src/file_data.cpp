// Reading and writing encrypted data at any logical position: each range is
// encrypted with the counter blocks of its own positions, so no call needs
// what lies before it. Counts the storage answers are never taken beyond what
// was asked, and a short count ends the call there, so the data after it is
// never placed or encrypted for the wrong position.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "ahead_worker.h"
#include "casket/casket.h"
#include "ctr_layers.h"
#include "error_word.h"
#include "file_ops.h"
#include "vklog/log.h"

namespace casket {
namespace {

constexpr uint32_t gap_chunk = 4096;

// The storage's count of a transfer of asked bytes, never above asked.
int clamped(int count, uint32_t asked)
{
    return std::min(count, static_cast<int>(asked));
}

// Writes n bytes of data encrypted for position p and on, through a buffer
// of chunk_size bytes: the count written (less when the storage wrote less),
// or -1.
int write_encrypted(int fd, const Nonce &nonce, uint32_t p, const uint8_t *data, uint32_t n, uint8_t *buffer,
                    uint32_t chunk_size, const char *function)
{
    uint32_t total = 0;
    while (total < n) {
        const uint32_t chunk = std::min(n - total, chunk_size);
        if (data_layer().crypt(data_counter(nonce, p), block_offset(p), data + total, buffer, chunk) != 0)
            return failed(EIO);
        const int w = sst_l2_write(fd, buffer, chunk);
        if (w < 0) {
            log_err_at(function, " failed !  sst_l2_write returned %ld\n\n\n", static_cast<long>(w));
            return -1;
        }
        const uint32_t written = static_cast<uint32_t>(clamped(w, chunk));
        total += written;
        p += written;
        if (written < chunk)
            break;
    }
    return static_cast<int>(total);
}

// write_encrypted for a write of more than one chunk, through two buffers of
// data_chunk bytes: each chunk is encrypted on the library's worker while the
// one before it is written, so the storage's round trips and the cipher
// overlap.
int write_overlapped(int fd, const Nonce &nonce, uint32_t p, const uint8_t *data, uint32_t n,
                     uint8_t *buffers)
{
    if (n <= data_chunk)
        return write_encrypted(fd, nonce, p, data, n, buffers, data_chunk, "f_write");
    const auto encrypt = [&](uint32_t at, uint8_t *into) {
        const uint32_t chunk = std::min(n - at, data_chunk);
        return data_layer().crypt(data_counter(nonce, p + at), block_offset(p + at), data + at, into, chunk);
    };
    Ahead_lease ahead;
    if (!ahead)
        return write_encrypted(fd, nonce, p, data, n, buffers, data_chunk, "f_write");
    if (encrypt(0, buffers) != 0)
        return failed(EIO);
    uint32_t total = 0;
    for (int k = 0; total < n; k ^= 1) {
        const uint32_t chunk = std::min(n - total, data_chunk);
        const uint32_t next = total + chunk;
        if (next < n)
            ahead.start([&, next, k] { return encrypt(next, buffers + (k ^ 1) * data_chunk); });
        const int w = sst_l2_write(fd, buffers + k * data_chunk, chunk);
        const int next_ready = ahead.wait();
        if (w < 0) {
            log_err_at("f_write", " failed !  sst_l2_write returned %ld\n\n\n", static_cast<long>(w));
            return -1;
        }
        const uint32_t written = static_cast<uint32_t>(clamped(w, chunk));
        total += written;
        if (written < chunk)
            break;
        if (next_ready != 0)
            return failed(EIO);
    }
    return static_cast<int>(total);
}

// Fills the gap from the logical size s up to p, with the storage at s.
int fill_gap(int fd, const Nonce &nonce, int s, int p, const char *function)
{
    if (interior_f_lseek(fd, 0, 2) != s)
        return -1;
    const int filled = interior_f_write(fd, nonce, p - s);
    if (filled != p - s) {
        log_err_at(function, " failed !  interior_f_write returned %d\n\n\n", filled);
        return filled < 0 ? -1 : failed(EIO);
    }
    return 0;
}

}  // namespace

int interior_f_write(int fd, const Nonce &nonce, int count)
{
    const int p = interior_f_tell(fd);
    if (p < 0 || count < 0)
        return -1;
    static const uint8_t zeros[gap_chunk] = {};
    uint8_t encrypted[gap_chunk];
    const auto n = static_cast<uint32_t>(count);
    uint32_t total = 0;
    while (total < n) {
        const uint32_t chunk = std::min(n - total, gap_chunk);
        const int w = write_encrypted(fd, nonce, static_cast<uint32_t>(p) + total, zeros, chunk, encrypted,
                                      gap_chunk, "interior_f_write");
        if (w < 0)
            return -1;
        total += static_cast<uint32_t>(w);
        if (static_cast<uint32_t>(w) < chunk)
            break;
    }
    return static_cast<int>(total);
}

}  // namespace casket

using namespace casket;

extern "C" {

int f_read(int fd, uint8_t *buf, int n)
{
    const auto record = buf != nullptr && n >= 0 ? open_files::find(fd) : std::nullopt;
    if (!record) {
        log_err(" failed ! invalid parameters > %d\n\n", fd);
        return failed(EINVAL);
    }
    if (!data_layer().keyed())
        return failed(EIO);
    const int p = interior_f_tell(fd);
    if (p < 0)
        return -1;
    const int r = sst_l2_read(fd, buf, static_cast<uint32_t>(n));
    if (r <= 0)
        return r;
    const int got = clamped(r, static_cast<uint32_t>(n));
    const auto at = static_cast<uint32_t>(p);
    if (data_layer().crypt(data_counter(record->nonce, at), block_offset(at), buf, buf,
                           static_cast<uint32_t>(got)) != 0)
        return failed(EIO);
    return got;
}

int f_write(int fd, const uint8_t *data, int n)
{
    const auto record = data != nullptr && n >= 0 ? open_files::find(fd) : std::nullopt;
    if (!record) {
        log_err(" failed ! invalid parameters > %d\n\n", fd);
        return failed(EINVAL);
    }
    if (!data_layer().keyed())
        return failed(EIO);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[2 * data_chunk]);
    if (!buffer) {
        log_err(" failed !  malloc(%d) returned NULL\n\n\n", static_cast<int>(2 * data_chunk));
        return failed(ENOMEM);
    }
    const int append = f_is_append(fd);
    if (append < 0)
        return -1;
    int p = 0;
    if (append != 0) {
        p = interior_f_size(fd);
        if (p < 0)
            return -1;
    } else {
        p = interior_f_tell(fd);
        const int s = p < 0 ? -1 : interior_f_size(fd);
        if (s < 0) {
            log_err(" failed !  interior_f_size returned %d\n\n\n", s);
            return -1;
        }
        if (s < p && fill_gap(fd, record->nonce, s, p, "f_write") != 0)
            return -1;
    }
    if (n == 0)
        return 0;
    if (n > INT_MAX - p)
        return failed(EFBIG);
    return write_overlapped(fd, record->nonce, static_cast<uint32_t>(p), data, static_cast<uint32_t>(n),
                            buffer.get());
}

int f_truncate(int fd, int length)
{
    const auto record = known_fd(fd, "f_truncate", EINVAL);
    if (!record)
        return -1;
    if (length < 0 || length > INT_MAX - static_cast<int>(header_size))
        return failed(EINVAL);
    const int s = interior_f_size(fd);
    if (s < 0)
        return -1;
    if (length <= s)
        return sst_l2_truncate(fd, length + static_cast<int>(header_size));
    if (!data_layer().keyed())
        return failed(EIO);
    const int p = interior_f_tell(fd);
    if (p < 0 || fill_gap(fd, record->nonce, s, length, "f_truncate") != 0)
        return -1;
    return interior_f_lseek(fd, p, 0) == p ? 0 : -1;
}

int f_cut(int fd)
{
    if (!known_fd(fd, "f_cut", EINVAL))
        return -1;
    const int p = interior_f_tell(fd);
    return p < 0 ? -1 : f_truncate(fd, p);
}
}
