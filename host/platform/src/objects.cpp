/*
 * Makes objects backed by descriptors: dataspaces over memory files and interrupts over eventfds.
 * create makes a new file, adopt wraps a received descriptor after checking it, and from_fd shares
 * a file that supports seals through adopt but copies the range of any other into a file from
 * create. Each dataspace made here rests on a file sealed against shrinking, so its range stays
 * backed. Null reports refusal or failure.
 */
#include "objects.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace plat::detail {

std::shared_ptr<Dataspace_object> Dataspace_object::create(uint64_t size, Quota_charge charge)
{
    Unique_fd fd(::memfd_create("ds", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.valid() || ::ftruncate(fd.get(), static_cast<off_t>(size)) < 0)
        return nullptr;
    // A holder that could shrink the file would make every other holder's
    // mapping fault; the seal rules that out.
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK) < 0)
        return nullptr;
    auto ds = std::make_shared<Dataspace_object>(share_fd(fd.release()), 0, size, true);
    // Moved in only on success; on the earlier returns the parameter is destroyed and credits the
    // quota itself.
    ds->charge_ = std::move(charge);
    return ds;
}

std::shared_ptr<Dataspace_object> Dataspace_object::adopt(Shared_fd fd, uint64_t offset, uint64_t size,
                                                          bool writable)
{
    struct stat st;
    if (::fstat(fd->get(), &st) < 0 || !S_ISREG(st.st_mode))
        return nullptr;
    int seals = ::fcntl(fd->get(), F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_SHRINK))
        return nullptr;
    uint64_t file_size = static_cast<uint64_t>(st.st_size);
    // Written so that no sum can wrap: in a 4096-byte file with offset 1024, sizes up to 3072
    // pass.
    if (offset > file_size || size > file_size - offset)
        return nullptr;
    int fl = ::fcntl(fd->get(), F_GETFL);
    if (fl < 0)
        return nullptr;
    // Write access needs both the caller's flag and a descriptor opened O_RDWR.
    bool fd_writable = (fl & O_ACCMODE) == O_RDWR;
    return std::make_shared<Dataspace_object>(std::move(fd), offset, size, writable && fd_writable);
}

std::shared_ptr<Dataspace_object> Dataspace_object::from_fd(int fd, uint64_t offset, uint64_t size,
                                                            bool writable)
{
    struct stat st;
    if (::fstat(fd, &st) < 0 || !S_ISREG(st.st_mode))
        return nullptr;
    uint64_t file_size = static_cast<uint64_t>(st.st_size);
    if (offset > file_size || size > file_size - offset)
        return nullptr;
    int seals = ::fcntl(fd, F_GET_SEALS);
    // F_GET_SEALS fails on files without seal support, such as ordinary disk files, which are
    // copied below.
    if (seals >= 0) {  // memory: shared, once it can no longer shrink
        if (!(seals & F_SEAL_SHRINK) && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) < 0)
            return nullptr;
        int dup = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (dup < 0)
            return nullptr;
        return adopt(share_fd(dup), offset, size, writable);
    }
    auto copy = create(size);
    if (!copy)
        return nullptr;
    if (!copy_file_bytes(copy->fd(), 0, fd, offset, size))
        return nullptr;
    // Read-only whatever the writable argument says: writes to the copy would not reach the source
    // file.
    copy->writable_ = false;
    return copy;
}

bool copy_file_bytes(int dst, uint64_t dst_off, int src, uint64_t src_off, uint64_t size)
{
    std::vector<uint8_t> buf(size < 65536 ? size : 65536);
    for (uint64_t done = 0; done < size;) {
        size_t n = static_cast<size_t>(size - done < buf.size() ? size - done : buf.size());
        ssize_t r = ::pread(src, buf.data(), n, static_cast<off_t>(src_off + done));
        // A short read just goes round again from the new done, but end of file before size bytes,
        // or an incomplete write, fails the copy.
        if (r <= 0 ||
            ::pwrite(dst, buf.data(), static_cast<size_t>(r), static_cast<off_t>(dst_off + done)) != r)
            return false;
        done += static_cast<uint64_t>(r);
    }
    return true;
}

std::shared_ptr<Irq_object> Irq_object::create()
{
    // Non-blocking, so reading a count of 0 returns EAGAIN instead of waiting.
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return nullptr;
    return std::make_shared<Irq_object>(share_fd(fd));
}

}  // namespace plat::detail
