/*
 * Keeps the device's RAM in an anonymous memory file whose offset 0 is the RAM's base address.
 * Other code maps parts of it through window, while read and write copy by physical address; both
 * reach the same bytes. Secure ranges matter only to a window asked for as non-secure: read and
 * write check the RAM's bounds alone.
 */
#include "board/nw_ram.h"

#include <sys/mman.h>
#include <unistd.h>

namespace board {

std::unique_ptr<Nw_ram> Nw_ram::create(const Phys_range &ram, std::vector<Phys_range> secure)
{
    int fd = ::memfd_create("nw_ram", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return nullptr;
    // A new memory file is empty; this gives it the RAM's full length, which reads as zeros.
    if (::ftruncate(fd, static_cast<off_t>(ram.size)) < 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<Nw_ram>(new Nw_ram(fd, ram, std::move(secure)));
}

Nw_ram::Nw_ram(int fd, const Phys_range &ram, std::vector<Phys_range> secure)
    : fd_(fd), ram_(ram), secure_(std::move(secure))
{}

Nw_ram::~Nw_ram()
{
    ::close(fd_);
}

bool Nw_ram::is_secure(uint64_t pa, uint64_t size) const
{
    for (const Phys_range &s : secure_)
        if (s.overlaps(pa, size))
            return true;
    return false;
}

std::optional<outside::Phys_window> Nw_ram::window(uint64_t pa, uint64_t size, bool non_secure) const
{
    if (!ram_.contains(pa, size) || (non_secure && is_secure(pa, size)))
        return std::nullopt;
    // With a base of 0x80000000, pa 0x80001000 becomes file offset 0x1000.
    return outside::Phys_window{fd_, pa - ram_.base};
}

bool Nw_ram::read(uint64_t pa, std::span<uint8_t> out) const
{
    if (!ram_.contains(pa, out.size()))
        return false;
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(pa - ram_.base + done));
        // A short read only moves done forward and the loop asks for the rest; zero bytes or an
        // error fails the whole read, with out perhaps partly filled.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool Nw_ram::write(uint64_t pa, std::span<const uint8_t> in)
{
    if (!ram_.contains(pa, in.size()))
        return false;
    size_t done = 0;
    while (done < in.size()) {
        ssize_t n =
            ::pwrite(fd_, in.data() + done, in.size() - done, static_cast<off_t>(pa - ram_.base + done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace board
