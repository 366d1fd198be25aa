// Throughput of the file library: a 4 MiB file written and read through the
// library bound to a directory partition of the storage server. Beside it,
// sampled in alternating rounds with the library's write, the same file
// written through the storage client library without encryption, in the
// storage writes the library makes (one per chunk of its write buffer), and
// for reference in one storage write.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>

#include "casket/casket.h"
#include "casket_rig.h"
#include "file_ops.h"
#include "lib_zel_sst/sst.h"
#include "platform/kernel_page.h"
#include "vkbench/rounds.h"

namespace {

constexpr int file_size = 4 * 1024 * 1024;
constexpr double file_mib = file_size / (1024.0 * 1024.0);
constexpr int rounds = 9;

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_casket: %s failed\n", what);
        std::exit(1);
    }
}

// The file written plainly through the storage client, chunk bytes a call.
void plain_write(const char *name, const casket_test::Bytes &data, int chunk)
{
    const int fd = sst_l2_fopen(name, O_RDWR | O_CREAT | O_TRUNC, 0600);
    check(fd >= 0, "directory open");
    for (int at = 0; at < file_size; at += chunk)
        check(sst_l2_write(fd, data.data() + at, chunk) == chunk, "directory write");
    check(sst_l2_close(fd) == 0, "directory close");
}

}  // namespace

int main()
{
    plat::local_kernel_page().set_log_word(4u << 2);  // warnings and errors only
    std::vector<double> written;
    double casket_read = 0;
    {
        casket_test::Casket_rig rig;
        const casket_test::Bytes data = casket_test::pattern(file_size);
        casket_test::Bytes back(file_size);
        written = vkbench::alternating_rates(
            file_mib,
            {
                [&] {
                    const int fd = f_open("big", O_RDWR | O_CREAT | O_TRUNC);
                    check(fd >= 0 && f_write(fd, data.data(), file_size) == file_size, "library write");
                    check(f_close(fd) == 0, "library close");
                },
                [&] { plain_write("plain", data, static_cast<int>(casket::data_chunk)); },
                [&] { plain_write("whole", data, file_size); },
            },
            rounds);
        casket_read = vkbench::alternating_rates(
            file_mib, {[&] {
                const int fd = f_open("big", O_RDONLY);
                check(fd >= 0 && f_read(fd, back.data(), file_size) == file_size, "library read");
                check(f_close(fd) == 0, "library close");
            }},
            rounds)[0];
        check(back == data, "round trip");
    }
    std::printf("casket_write_mib_s %.1f\n", written[0]);
    std::printf("casket_read_mib_s %.1f\n", casket_read);
    std::printf("dir_write_mib_s %.1f\n", written[1]);
    std::printf("dir_write_whole_mib_s %.1f\n", written[2]);
    return 0;
}
