/*
 * Answers a name query with a read-only dataspace, made from bytes registered by add_file or else
 * from a file of the directory opened at construction. Each request first frees the dataspace of
 * the answer before it, then checks the name, opens a descriptor and makes a new dataspace from
 * it; last_ carries that one over to the next request.
 */
#include "outside/rom_namespace.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/error_codes.h"
#include "platform/name_space.h"

namespace outside {
namespace {

// One plain file name: nothing that could leave the directory.
bool plain_name(const std::string &n)
{
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string::npos &&
           n.find('\0') == std::string::npos;
}

// A memory file holding bytes (the dataspace made of it seals it), or -1.
int memory_file(const std::vector<uint8_t> &bytes)
{
    int fd = ::memfd_create("rom", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from where it stopped. Empty
        // bytes skip the loop and give an empty file.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return fd;
}

}  // namespace

Rom_namespace::Rom_namespace(const std::filesystem::path &dir)
    : dir_(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
{}

void Rom_namespace::add_file(const std::string &name, std::vector<uint8_t> bytes)
{
    files_[name] = std::move(bytes);
}

Rom_namespace::~Rom_namespace()
{
    plat::cap_free(last_);
    if (dir_ >= 0)
        ::close(dir_);
}

int Rom_namespace::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    plat::cap_free(last_);
    // Reset at once, so that an early return below does not leave a freed capability to be freed
    // again.
    last_ = plat::invalid_cap;
    std::string name;
    if (int r = plat::namespace_request_name(ios, name))
        return r;
    if (!plain_name(name))
        return plat::err::not_found;

    const auto served = files_.find(name);
    int fd = -1;
    // Registered bytes hide the directory's file even when their memory file cannot be made; that
    // answers no_memory and does not fall back. For the directory, O_NOFOLLOW refuses a symbolic
    // link, which could lead outside it.
    if (served != files_.end())
        fd = memory_file(served->second);
    else if (dir_ >= 0)
        fd = ::openat(dir_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return served != files_.end() ? plat::err::no_memory : plat::err::not_found;
    struct stat st;
    int r = plat::err::not_found;
    plat::Cap ds = plat::invalid_cap;
    // A directory, a device or a file above 256 MiB leaves r at not_found, so the client cannot
    // tell it from a missing one.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= max_file) {
        ds = plat::cap_alloc();
        r = ds.is_valid() && plat::ds_from_fd(ds, fd, 0, static_cast<uint64_t>(st.st_size), false) == 0
                ? 0
                : plat::err::no_memory;
    }
    ::close(fd);
    if (r != 0) {
        plat::cap_free(ds);
        return r;
    }
    last_ = ds;
    ios.put_cap(ds, plat::rights::read);
    return 0;
}

}  // namespace outside
