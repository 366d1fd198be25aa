// Writes and reads a 4 MiB file through the file-system client and the
// normal world's agent, and the same file directly with POSIX calls, in one
// run, each pair in alternating rounds. The doorbell goes through the gate and
// the normal world's ring.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gate_device.h"
#include "platform/kernel_page.h"
#include "vkbench/rounds.h"
#include "vkvfs/vfs.h"

namespace {

constexpr size_t file_size = 4 * 1024 * 1024;
constexpr int rounds = 61;

// The medians of ours and theirs, sampled in alternating rounds.
std::pair<double, double> compared(const std::function<void()> &ours, const std::function<void()> &theirs)
{
    const std::vector<double> m =
        vkbench::alternating_rates(file_size / (1024.0 * 1024.0), {ours, theirs}, rounds);
    return {m[0], m[1]};
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_vfs: %s failed\n", what);
        std::exit(1);
    }
}

}  // namespace

int main()
{
    plat::local_kernel_page().set_log_word(3u << 2);  // no debug lines
    auto &device = gate_test::Gate_device::instance();
    std::vector<char> data(file_size);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 31 + 7);
    std::vector<char> back(file_size), posix_back(file_size);

    const std::string path = (device.sandbox() / "bench_posix").string();
    const auto [vfs_write, posix_write] = compared(
        [&] {
            const int fd = ZEVO_VFS_open("/bench_vfs", 01 | 0100 | 01000, 0600);  // write, create, truncate
            check(fd >= 0 && ZEVO_VFS_write(fd, data.data(), file_size) == static_cast<int>(file_size),
                  "vfs write");
            ZEVO_VFS_close(fd);
        },
        [&] {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            check(fd >= 0 && ::write(fd, data.data(), file_size) == static_cast<ssize_t>(file_size),
                  "posix write");
            ::close(fd);
        });
    const auto [vfs_read, posix_read] = compared(
        [&] {
            const int fd = ZEVO_VFS_open("/bench_vfs", 0, 0);
            check(fd >= 0 && ZEVO_VFS_read(fd, back.data(), file_size) == static_cast<int>(file_size),
                  "vfs read");
            ZEVO_VFS_close(fd);
        },
        [&] {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            check(fd >= 0 && ::read(fd, posix_back.data(), file_size) == static_cast<ssize_t>(file_size),
                  "posix read");
            ::close(fd);
        });
    check(back == data && posix_back == data, "round trip");

    std::printf("vfs_write_mib_s %.1f\n", vfs_write);
    std::printf("vfs_read_mib_s %.1f\n", vfs_read);
    std::printf("posix_write_mib_s %.1f\n", posix_write);
    std::printf("posix_read_mib_s %.1f\n", posix_read);
    return 0;
}
