/*
 * Serves the storage client's calls from a temporary directory of the host, with faults that a
 * test can switch on. One State holds the directory, the faults, the descriptor map and the last
 * error for all of them. A file call typically takes the lock, asks powered() whether it may run,
 * turns its path or number into the host's, and passes the outcome through host(), which keeps
 * errno for sst_l2_get_error(). Tests call reset() first, because until then the directory is an
 * empty path and names would resolve against the working directory.
 */
#include "fake_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "lib_zel_sst/sst.h"

namespace fake_storage {
namespace {

struct State {
    // Recursive because reset() holds it while calling reboot(), which locks it again.
    std::recursive_mutex lock;
    std::filesystem::path dir;
    Faults faults;
    std::map<int, int> fds;  // the storage's number -> the host's descriptor
    // Counts on through reboot() and reset(), so a number from before either of them is not handed
    // out for a new file and finds no entry in fds.
    int next_fd = 3;
    // Also kept through reboot() and reset(), so repeat_descriptor may answer a number that is no
    // longer in fds.
    int last_fd = -1;
    unsigned calls = 0;
    std::vector<Open> opens;
    int error = 0;
};

State &state()
{
    static State s;
    return s;
}

int fail(int error)
{
    state().error = error;
    return -1;
}

// Counts the call; false when the power is gone (error EIO).
bool powered()
{
    State &s = state();
    ++s.calls;
    if (!s.faults.power_after)
        return true;
    // With power_after at 2, two calls run and bring it to 1 and then 0; the third finds 0 and
    // fails, and so do later ones until the fault is cleared, as reboot() does. Refused calls have
    // already been counted in calls.
    if (*s.faults.power_after == 0) {
        fail(EIO);
        return false;
    }
    --*s.faults.power_after;
    return true;
}

std::string host_path(const char *path)
{
    return (state().dir / path).string();
}

// The result of a host call: r, or -1 with its errno.
int host(int r)
{
    return r < 0 ? fail(errno) : r;
}

int host_fd(int fd)
{
    auto it = state().fds.find(fd);
    // An unknown number becomes -1, which the host refuses with EBADF, so the read, write and seek
    // calls need no check of their own.
    return it == state().fds.end() ? -1 : it->second;
}

// What a read or write of n bytes moves and answers.
uint32_t moved(uint32_t n)
{
    const auto &f = state().faults;
    // With short_count at 3, a request for 10 bytes moves 3; at 0, a read moves nothing and looks
    // like the end of the file.
    return f.short_count ? std::min(n, *f.short_count) : n;
}

}  // namespace

void reset()
{
    State &s = state();
    std::lock_guard g(s.lock);
    // Closes the old descriptors before their directory is deleted and the new one takes its
    // place.
    reboot();
    if (!s.dir.empty())
        std::filesystem::remove_all(s.dir);
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/casket_fake_XXXXXX";
    s.dir = ::mkdtemp(tmpl);
    s.faults = {};
    s.calls = 0;
    s.opens.clear();
    s.error = 0;
}

const std::filesystem::path &dir()
{
    return state().dir;
}

Faults &faults()
{
    return state().faults;
}

void reboot()
{
    State &s = state();
    std::lock_guard g(s.lock);
    for (const auto &[fd, real] : s.fds)
        ::close(real);
    s.fds.clear();
    // The files, the other faults, the call count and the saved error all outlive a reboot; only
    // the descriptors and the power cut go.
    s.faults.power_after.reset();
}

unsigned calls()
{
    return state().calls;
}

const std::vector<Open> &opens()
{
    return state().opens;
}

std::array<uint8_t, 32> file_key()
{
    std::array<uint8_t, 32> k{};
    // Gives the bytes 0xA0 to 0xBF. sst_get_huk() hands out the same key, so a test can decrypt
    // with it what was encrypted under that answer.
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<uint8_t>(0xA0 + i);
    return k;
}

}  // namespace fake_storage

using fake_storage::state;

extern "C" {

int Sst_Open(const char *client_name, uint32_t *handle, uint32_t *connection)
{
    if (client_name == nullptr || std::strcmp(client_name, "sst_client") != 0)
        return -2;
    *handle = *connection = 1;
    return 0;
}

int Sst_Open_Current_Cap_Space(uint32_t, uint32_t session[4])
{
    session[0] = 1;
    return 0;
}

int Sst_Close_Current_Cap_Space(uint32_t, uint32_t *)
{
    return 0;
}

int Sst_Close(uint32_t, uint32_t)
{
    return 0;
}

int sst_get_huk(uint32_t, uint8_t *buf, uint32_t len)
{
    // The length has to match exactly, because the copy below writes 32 bytes whatever len says.
    if (len != 32)
        return -22;
    const auto k = fake_storage::file_key();
    std::memcpy(buf, k.data(), k.size());
    return 0;
}

int sst_get_rotinfo(uint32_t, uint8_t *, uint32_t)
{
    return -1;
}

int sst_get_km4_rotinfo(uint32_t, uint8_t *, uint32_t)
{
    return -1;
}

int sst_l2_vfs_get_root_path(uint32_t, char *buf, uint32_t len)
{
    std::snprintf(buf, len, "%s", state().dir.c_str());
    return 0;
}

int sst_l2_init_lib(void)
{
    return 0;
}

int sst_l2_bind(const char *)
{
    return 0;
}

int sst_l2_fopen(const char *path, int flags, int mode)
{
    auto &s = state();
    std::lock_guard g(s.lock);
    if (!fake_storage::powered())
        return -1;
    // Noted before the host is asked, so opens() also lists opens that the host refuses, but not
    // those stopped by a power cut. The flags are the caller's, without the O_CLOEXEC added below.
    s.opens.push_back({flags, mode});
    const int real =
        fake_storage::host(::open(fake_storage::host_path(path).c_str(), flags | O_CLOEXEC, mode));
    if (real < 0)
        return -1;
    // By now the host has opened the file, and created or truncated it if the flags say so; only
    // its descriptor is dropped in favour of the older number. The fault serves one open, and
    // stays set while no open has succeeded yet.
    if (s.faults.repeat_descriptor && s.last_fd >= 0) {
        s.faults.repeat_descriptor = false;
        ::close(real);
        return s.last_fd;
    }
    s.last_fd = s.next_fd++;
    s.fds[s.last_fd] = real;
    return s.last_fd;
}

int sst_l2_close(int fd)
{
    auto &s = state();
    std::lock_guard g(s.lock);
    if (!fake_storage::powered())
        return -1;
    const int real = fake_storage::host_fd(fd);
    if (real < 0)
        return fake_storage::fail(EBADF);
    // Forgotten before the host closes it, so the number is gone even when close reports an error.
    s.fds.erase(fd);
    return fake_storage::host(::close(real));
}

int sst_l2_read(int fd, void *buf, uint32_t n)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    const int r =
        fake_storage::host(static_cast<int>(::read(fake_storage::host_fd(fd), buf, fake_storage::moved(n))));
    // The bonus goes on top of what was moved, not of what was asked: with short_count 4 and
    // count_bonus 2, a read of 10 bytes from a longer file answers 6. A failure stays -1.
    return r < 0 ? r : r + static_cast<int>(state().faults.count_bonus);
}

int sst_l2_write(int fd, const void *buf, uint32_t n)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    const int r =
        fake_storage::host(static_cast<int>(::write(fake_storage::host_fd(fd), buf, fake_storage::moved(n))));
    return r < 0 ? r : r + static_cast<int>(state().faults.count_bonus);
}

int sst_l2_lseek(int fd, int offset, int whence)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    return fake_storage::host(static_cast<int>(::lseek(fake_storage::host_fd(fd), offset, whence)));
}

int sst_l2_tell(int fd)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    // Checked after the power, so a power cut wins over this fault. The descriptor is not looked
    // up, so even an unknown number gets the set answer.
    if (state().faults.position_answer)
        return *state().faults.position_answer;
    return fake_storage::host(static_cast<int>(::lseek(fake_storage::host_fd(fd), 0, SEEK_CUR)));
}

int sst_l2_size(int fd)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    if (state().faults.position_answer)
        return *state().faults.position_answer;
    struct stat st {};
    if (::fstat(fake_storage::host_fd(fd), &st) != 0)
        return fake_storage::fail(errno);
    return static_cast<int>(st.st_size);
}

int sst_l2_truncate(int fd, int length)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    return fake_storage::host(::ftruncate(fake_storage::host_fd(fd), length));
}

int sst_l2_getflag(int fd)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    return fake_storage::host(::fcntl(fake_storage::host_fd(fd), F_GETFL));
}

int sst_l2_unlink(const char *path)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    return fake_storage::host(::unlink(fake_storage::host_path(path).c_str()));
}

int sst_l2_rename(const char *from, const char *to)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    return fake_storage::host(
        ::rename(fake_storage::host_path(from).c_str(), fake_storage::host_path(to).c_str()));
}

int sst_l2_copy(const char *from, const char *to)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    std::error_code ec;
    std::filesystem::copy_file(fake_storage::host_path(from), fake_storage::host_path(to),
                               std::filesystem::copy_options::overwrite_existing, ec);
    // The filesystem library reports the host's errno value in ec, so it can be saved like the
    // errno of the other calls.
    return ec ? fake_storage::fail(ec.value()) : 0;
}

int sst_l2_mkdir(const char *path, int mode)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    return fake_storage::host(::mkdir(fake_storage::host_path(path).c_str(), static_cast<mode_t>(mode)));
}

int sst_l2_rmdir(const char *path)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return -1;
    return fake_storage::host(::rmdir(fake_storage::host_path(path).c_str()));
}

uint64_t sst_l2_opendir(const char *path)
{
    std::lock_guard g(state().lock);
    if (!fake_storage::powered())
        return 0;
    DIR *d = ::opendir(fake_storage::host_path(path).c_str());
    if (d == nullptr) {
        fake_storage::fail(errno);
        return 0;
    }
    ::closedir(d);
    // The directory is opened only to learn whether that works. Success is the fixed handle 1,
    // which sst_l2_readdir() and sst_l2_closedir() ignore, and failure is 0 rather than -1.
    return 1;
}

int sst_l2_readdir(uint64_t, uint32_t count, void *)
{
    // Claims count entries plus the bonus and writes none of them. It does not go through
    // powered(), so it is missing from calls().
    return static_cast<int>(count + state().faults.count_bonus);
}

int sst_l2_closedir(uint64_t)
{
    return 0;
}

int sst_l2_get_proinfo_path(char *buf)
{
    buf[0] = '\0';
    return 0;
}

int sst_l2_get_error(void)
{
    return state().error;
}

void sst_l2_set_error(int error)
{
    state().error = error;
}

void sst_l2_clr_error(void)
{
    state().error = 0;
}
}
