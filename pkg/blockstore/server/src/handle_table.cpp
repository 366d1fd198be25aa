/*
 * Translates between the small numbers a client holds and the real file-system descriptors and
 * directory handles. Adding takes the lowest free slot and returns its number, lookups check the
 * range before indexing, and removal empties the slot. An empty optional marks a free slot, so no
 * real descriptor value is reserved for that purpose.
 */
#include "handle_table.h"

#include "vkvfs/vfs.h"

namespace blockstore {
namespace {

template <class Slots>
std::optional<uint32_t> free_slot(const Slots &slots)
{
    for (uint32_t i = 0; i < slots.size(); ++i)
        if (!slots[i])
            return i;
    return std::nullopt;
}

}  // namespace

std::optional<int32_t> Handle_table::add_file(int real_fd)
{
    const auto i = free_slot(files_);
    if (!i)
        return std::nullopt;
    files_[*i] = real_fd;
    return static_cast<int32_t>(*i);
}

std::optional<uint64_t> Handle_table::add_dir(uint64_t real_handle)
{
    const auto i = free_slot(dirs_);
    if (!i)
        return std::nullopt;
    dirs_[*i] = real_handle;
    // Slot 0 becomes handle 1 and slot 15 becomes handle 16; dir() subtracts the one again.
    return uint64_t{*i} + 1;
}

std::optional<int> Handle_table::file(int32_t client_fd) const
{
    // The sign is tested before the cast. A number in range whose slot is free also yields none,
    // through the empty optional.
    if (client_fd < 0 || static_cast<uint32_t>(client_fd) >= file_max)
        return std::nullopt;
    return files_[static_cast<uint32_t>(client_fd)];
}

std::optional<uint64_t> Handle_table::dir(uint64_t client_handle) const
{
    // Rejecting 0 first keeps client_handle - 1 from wrapping around.
    if (client_handle == 0 || client_handle > dir_max)
        return std::nullopt;
    return dirs_[client_handle - 1];
}

void Handle_table::remove_file(int32_t client_fd)
{
    // This forgets the mapping without closing the real descriptor; an unknown number changes
    // nothing.
    if (file(client_fd))
        files_[static_cast<uint32_t>(client_fd)].reset();
}

void Handle_table::remove_dir(uint64_t client_handle)
{
    if (dir(client_handle))
        dirs_[client_handle - 1].reset();
}

void Handle_table::close_all()
{
    for (auto &f : files_)
        if (f) {
            ZEVO_VFS_close(*f);
            // Emptying the slot makes a second close_all skip it.
            f.reset();
        }
    for (auto &d : dirs_)
        if (d) {
            ZEVO_VFS_closedir(*d);
            d.reset();
        }
}

uint32_t Handle_table::open_count() const
{
    uint32_t n = 0;
    for (const auto &f : files_)
        n += f ? 1 : 0;
    for (const auto &d : dirs_)
        n += d ? 1 : 0;
    return n;
}

}  // namespace blockstore
