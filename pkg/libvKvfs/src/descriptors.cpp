/*
 * Keeps the process's record of open descriptors and its last error number, both guarded by
 * records_mutex. The records form a circular doubly linked list that open adds to and close
 * removes from; the lookups in between give 0 for an unknown descriptor.
 */
#include <mutex>
#include <new>

#include "vfs_internal.h"

namespace vkvfs {
namespace {

struct Descriptor {
    Descriptor *next;
    Descriptor *prev;
    int fd;
    int flags;
    int mode;
    int error;
};

std::mutex records_mutex;
// The list head links to itself when empty, so linking and unlinking need no null checks. It is
// never matched as a descriptor, since find stops on reaching it.
Descriptor records{&records, &records, -1, 0, 0, 0};
int process_errno = 0;

// The caller must hold records_mutex, for as long as it uses the returned record.
Descriptor *find(int fd)
{
    for (Descriptor *d = records.next; d != &records; d = d->next) {
        if (d->fd == fd)
            return d;
    }
    return nullptr;
}

}  // namespace

void set_errno(int error)
{
    std::lock_guard lock(records_mutex);
    process_errno = error;
}

void clear_errno()
{
    set_errno(0);
}

int last_errno()
{
    std::lock_guard lock(records_mutex);
    return process_errno;
}

void add_descriptor(int fd, int flags, int mode)
{
    auto *d = new (std::nothrow) Descriptor{nullptr, nullptr, fd, flags, mode, 0};
    if (d == nullptr)
        return;
    std::lock_guard lock(records_mutex);
    d->next = records.next;
    d->prev = &records;
    records.next->prev = d;
    records.next = d;
}

void drop_descriptor(int fd)
{
    Descriptor *d = nullptr;
    {
        std::lock_guard lock(records_mutex);
        d = find(fd);
        if (d == nullptr)
            return;
        d->prev->next = d->next;
        d->next->prev = d->prev;
    }
    // Already unlinked under the lock, so no other thread can find the record and it can be freed
    // outside it.
    delete d;
}

void set_descriptor_error(int fd, int error)
{
    std::lock_guard lock(records_mutex);
    if (Descriptor *d = find(fd))
        d->error = error;
}

int descriptor_error(int fd)
{
    std::lock_guard lock(records_mutex);
    const Descriptor *d = find(fd);
    return d ? d->error : 0;
}

int descriptor_flags(int fd)
{
    std::lock_guard lock(records_mutex);
    const Descriptor *d = find(fd);
    return d ? d->flags : 0;
}

}  // namespace vkvfs
