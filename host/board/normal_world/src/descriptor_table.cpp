/*
 * Hands out numbers from an ordered map and closes whatever a number stands for when it is
 * removed, refused or left over at destruction.
 */
#include "descriptor_table.h"

#include <unistd.h>

#include <cerrno>

namespace nw {
namespace {

// Numbers start above the standard streams, like descriptors do.
constexpr int first_number = 3;
constexpr size_t max_open = 1024;

int close_file(const Open_file &file)
{
    if (file.dir != nullptr)
        return closedir(file.dir) == 0 ? 0 : -errno;
    if (file.fd >= 0)
        return ::close(file.fd) == 0 ? 0 : -errno;
    // A device node is only borrowed, so there is nothing to close.
    return 0;
}

}  // namespace

Descriptor_table::~Descriptor_table()
{
    for (const auto &entry : files_)
        close_file(entry.second);
}

int Descriptor_table::add(Open_file file)
{
    if (files_.size() >= max_open) {
        close_file(file);
        return -EMFILE;
    }
    // The map runs in ascending order, so the first mismatch is the lowest gap: with 3, 4 and 6
    // taken, number stops at 5.
    int number = first_number;
    for (const auto &entry : files_) {
        if (entry.first != number)
            break;
        ++number;
    }
    files_.emplace(number, file);
    return number;
}

Open_file *Descriptor_table::find(int number)
{
    auto it = files_.find(number);
    return it == files_.end() ? nullptr : &it->second;
}

int Descriptor_table::remove(int number)
{
    auto it = files_.find(number);
    if (it == files_.end())
        return -EBADF;
    const int r = close_file(it->second);
    files_.erase(it);
    return r;
}

}  // namespace nw
