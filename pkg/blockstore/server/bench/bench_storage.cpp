// RPMB throughput of the storage server: 256 KiB written and read through a
// pipe to an RPMB partition as authenticated frames to the normal world's
// emulated device, and, in the same run, the floor of that work: the same
// frames built, MACed and written to a file in one process. The write and its
// floor are sampled in alternating rounds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/kernel_page.h"
#include "rpmb_emmc.h"
#include "rpmb_frames.h"
#include "server_fixture.h"
#include "storage_rig.h"
#include "vkbench/rounds.h"

namespace {

constexpr uint32_t total = 256 * 1024;
constexpr uint32_t chunk = 4096;  // one pipe buffer
constexpr int rounds = 9;
// The bench's partition: 2048 blocks, room for the 1024 blocks written.
const char *const partitions = "bench rpmb 100 0 800 rw\n";

// One sample: KiB/s of one run of fn over the 256 KiB.
double kib_per_s(const std::function<void()> &fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return total / 1024.0 / took.count();
}

// The medians of the figures, sampled in alternating rounds.
std::vector<double> medians(const std::vector<std::function<void()>> &runs)
{
    std::vector<vkbench::Sample> figures;
    for (const auto &run : runs)
        figures.push_back([&run] { return kib_per_s(run); });
    return vkbench::alternating_medians(figures, rounds);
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
    double write_rate = 0, read_rate = 0, floor_rate = 0;
    {
        storage_test::Server_fixture server(partitions);
        check(server.started() == 0, "start-up");
        storage_test::Partition_client client(server.gate("bench"));
        check(client.open().label == 0 && client.map_buffer(0x80) != nullptr, "open");
        // The write and its floor are compared: measured in turns.
        const std::vector<double> written = medians({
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
        read_rate = medians({[&] {
            for (uint32_t at = 0; at < total; at += chunk) {
                check(client.read(at / 256, chunk, part) == 0, "pipe read");
                std::copy(part.begin(), part.end(), back.begin() + at);
            }
        }})[0];
        check(back == data, "round trip");
    }
    ::close(fd);
    ::unlink(name);

    std::printf("rpmb_write_kib_s %.1f\n", write_rate);
    std::printf("rpmb_read_kib_s %.1f\n", read_rate);
    std::printf("frame_floor_kib_s %.1f\n", floor_rate);
    return 0;
}
