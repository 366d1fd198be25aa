// Throughput of the storage server, each figure beside its floor from the
// same run, a figure and its floor sampled in alternating rounds:
// - RPMB: 256 KiB written and read through a pipe to an RPMB partition as
//   authenticated frames to the normal world's emulated device; the floor is
//   the same frames built, MACed and written to a file in one process.
// - Directory partitions: a 4 MiB file written and read through the storage
//   client library, the server's directory commands, the file-service window
//   and the normal world's agent; the floor is the same file written through
//   the file-system client directly.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "lib_zel_sst/sst.h"
#include "platform/kernel_page.h"
#include "rpmb_emmc.h"
#include "rpmb_frames.h"
#include "server_fixture.h"
#include "storage_rig.h"
#include "vkbench/rounds.h"
#include "vkvfs/vfs.h"

namespace {

constexpr uint32_t total = 256 * 1024;
constexpr uint32_t file_size = 4 * 1024 * 1024;
constexpr uint32_t chunk = 4096;  // one pipe buffer
constexpr int rounds = 9;
// The bench's partition: 2048 blocks, room for the 1024 blocks written.
const char *const partitions = "bench rpmb 100 0 800 rw\n"
                               "bench_dir vfs 1 0 0 rw\n";

// The medians of the figures, each a run over its bytes, sampled in
// alternating rounds.
std::vector<double> kib_per_s(const std::vector<std::function<void()>> &runs)
{
    return vkbench::alternating_rates(total / 1024.0, runs, rounds);
}

std::vector<double> mib_per_s(const std::vector<std::function<void()>> &runs)
{
    return vkbench::alternating_rates(file_size / (1024.0 * 1024.0), runs, rounds);
}

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "bench_storage: %s failed\n", what);
        std::exit(1);
    }
}

// The frames of the written data, 16 blocks a request, MACed with the
// server's frame builder and written to a file.
void frames_to_file(int fd, const std::vector<uint8_t> &data, const uint8_t *key)
{
    constexpr uint32_t per_request = blockstore::rpmb_request_blocks_max;
    std::vector<uint8_t> frames(per_request * blockstore::rpmb::frame_size);
    uint32_t counter = 0;
    for (uint32_t at = 0; at < total; at += per_request * 256, ++counter) {
        blockstore::build_write_request(frames.data(), per_request, static_cast<uint16_t>(at / 256), counter,
                                        data.data() + at, per_request * 256, key);
        check(::pwrite(fd, frames.data(), frames.size(), static_cast<off_t>(at) * 2) ==
                  static_cast<ssize_t>(frames.size()),
              "frame file write");
    }
}

}  // namespace

int main()
{
    plat::local_kernel_page().set_log_word(4u << 2);  // warnings and errors only
    auto &rig = storage_test::Storage_rig::instance();
    storage_test::program_rpmb_key(rig.new_rpmb(0x800, 16));
    std::vector<uint8_t> data(total);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 31 + 7);

    char name[] = "/tmp/bench_storage_XXXXXX";
    const int fd = ::mkstemp(name);
    check(fd >= 0, "frame file");
    const auto key = storage_test::fake_rpmb_key();
    double write_rate = 0, read_rate = 0, floor_rate = 0, dir_write = 0, dir_read = 0, vfs_write = 0;
    {
        storage_test::Server_fixture server(partitions);
        check(server.started() == 0, "start-up");
        storage_test::Partition_client client(server.gate("bench"));
        check(client.open().label == 0 && client.map_buffer(0x80) != nullptr, "open");
        // The write and its floor are compared: measured in turns.
        const std::vector<double> written = kib_per_s({
            [&] {
                for (uint32_t at = 0; at < total; at += chunk)
                    check(client.write(at / 256, std::vector<uint8_t>(data.begin() + at,
                                                                      data.begin() + at + chunk)) == 0,
                          "pipe write");
            },
            [&] { frames_to_file(fd, data, key.data()); },
        });
        write_rate = written[0];
        floor_rate = written[1];
        std::vector<uint8_t> back(total), part;
        read_rate = kib_per_s({[&] {
            for (uint32_t at = 0; at < total; at += chunk) {
                check(client.read(at / 256, chunk, part) == 0, "pipe read");
                std::copy(part.begin(), part.end(), back.begin() + at);
            }
        }})[0];
        check(back == data, "round trip");

        std::vector<uint8_t> file(file_size), file_back(file_size);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<uint8_t>(i * 7 + 3);
        check(sst_l2_bind("bench_dir") == 0, "bind");
        // The directory write and the file-system client's write are compared:
        // measured in turns.
        const std::vector<double> dir_written = mib_per_s({
            [&] {
                const int f = sst_l2_fopen("big", O_RDWR | O_CREAT | O_TRUNC, 0600);
                check(sst_l2_write(f, file.data(), file_size) == static_cast<int>(file_size),
                      "directory write");
                check(sst_l2_close(f) == 0, "directory close");
            },
            [&] {
                const int f = ZEVO_VFS_open("/data/vendor/wyx/bench_vfs", O_RDWR | O_CREAT | O_TRUNC, 0600);
                check(ZEVO_VFS_write(f, file.data(), file_size) == static_cast<int>(file_size), "vfs write");
                check(ZEVO_VFS_close(f) == 0, "vfs close");
            },
        });
        dir_write = dir_written[0];
        vfs_write = dir_written[1];
        ZEVO_VFS_unlink("/data/vendor/wyx/bench_vfs");
        dir_read = mib_per_s({[&] {
            const int f = sst_l2_fopen("big", O_RDONLY, 0);
            check(sst_l2_read(f, file_back.data(), file_size) == static_cast<int>(file_size),
                  "directory read");
            check(sst_l2_close(f) == 0, "directory close");
        }})[0];
        check(file_back == file, "directory round trip");
    }
    ::close(fd);
    ::unlink(name);

    std::printf("rpmb_write_kib_s %.1f\n", write_rate);
    std::printf("rpmb_read_kib_s %.1f\n", read_rate);
    std::printf("frame_floor_kib_s %.1f\n", floor_rate);
    std::printf("dir_write_mib_s %.1f\n", dir_write);
    std::printf("dir_read_mib_s %.1f\n", dir_read);
    std::printf("vfs_write_mib_s %.1f\n", vfs_write);
    return 0;
}
