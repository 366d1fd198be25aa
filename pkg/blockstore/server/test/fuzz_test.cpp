// Random pipe requests and random directory command records from a fixed
// seed: the server answers each one (under the sanitizers: without a memory
// fault), and nothing outside the partitions' directories changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "blockstore/pipe_protocol.h"
#include "dir_client.h"
#include "platform/cap_alloc.h"
#include "platform/kernel_page.h"
#include "server_fixture.h"
#include "storage_rig.h"
#include "vkvfs/window.h"

namespace {

namespace fs = std::filesystem;
namespace bs = blockstore;
using storage_test::Dir_client;
using storage_test::Partition_client;

const char *const partitions = "sst_l1_km  rpmb 100 0    8  rw\n"
                               "l1_sst_mgr rpmb 100 1000 40 rw\n"
                               "l1_tee_dynamic rpmb 100 8000 40 rw\n"
                               "sst_l2_km  vfs  1   0    0  rw\n"
                               "plain      vfs  1   0    0  ro\n";

// Snapshot of everything the server has no business changing. The two vfs partitions' directories
// and each path containing "rpmb" are left out, because random requests may rightly change those.
std::map<std::string, std::string> outside_partitions(const fs::path &root)
{
    std::map<std::string, std::string> tree;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (rel.rfind("data/vendor/wyx/sst_l2_km", 0) == 0 || rel.rfind("data/vendor/wyx/plain", 0) == 0 ||
            rel.find("rpmb") != std::string::npos)
            continue;
        std::string what;
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            what = std::string(std::istreambuf_iterator<char>(in), {});
        }
        tree[rel] = what;
    }
    return tree;
}

TEST(Fuzz, RandomRequestsAndRecords)
{
    plat::local_kernel_page().set_log_word(6u << 2);  // errors only: the loop is long
    auto &rig = storage_test::Storage_rig::instance();
    storage_test::program_rpmb_key(rig.new_rpmb(0x400, 16));
    // The neighbour lies beside the partitions' directories but belongs to none of them, so it
    // stays in the snapshot and a name such as "../neighbour/f" would have a target.
    fs::create_directories(rig.sandbox() / "data/vendor/wyx/neighbour");
    std::ofstream(rig.sandbox() / "data/vendor/wyx/neighbour/f") << "keep";
    const auto before = outside_partitions(rig.sandbox());
    storage_test::Server_fixture server(partitions);
    ASSERT_EQ(server.started(), 0);
    Partition_client rpmb(server.gate("sst_l1_km"));
    ASSERT_EQ(rpmb.open().label, 0);
    ASSERT_NE(rpmb.map_buffer(bs::level::rpmb), nullptr);
    Dir_client dirs[] = {Dir_client(server.gate("sst_l2_km")), Dir_client(server.gate("plain"))};
    for (Dir_client &d : dirs)
        ASSERT_TRUE(d.open());

    // The fixed seed makes iteration i the same on each run of a build, so the number printed by a
    // failed assertion is enough to reproduce it.
    std::mt19937 rng(20261226);
    auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const uint8_t ops[] = {1, 2, 6, 7, 32, 33, 36, 37, 38, 39, 40, 64, 0, 5, 255};
    // So small an alphabet makes "..", "//" and embedded NULs turn up often, where random bytes
    // would hardly ever form them.
    const char name_bytes[] = {'a', 'b', '/', '.', '\0', 'z'};
    for (int i = 0; i < 10000; ++i) {
        if (pick(2) == 0) {
            plat::Msg_stream ios;
            const unsigned n = pick(24);
            const uint8_t op = ops[pick(sizeof ops)];
            // One time in three any byte, otherwise 0x80 or 0x40 with equal chance, so that many
            // requests get past a first check of the level.
            const uint8_t level = pick(3) == 0 ? static_cast<uint8_t>(rng()) : (pick(2) ? 0x80 : 0x40);
            ios.put_u8(static_cast<uint8_t>(pick(3)));
            ios.put_u8(static_cast<uint8_t>(rng()));
            ios.put_u8(op);
            ios.put_u8(level);
            // A quarter of the bytes are arbitrary; the rest are multiples of 16, for example 3 *
            // 256 >> 4 = 48.
            for (unsigned k = 0; k < n; ++k)
                ios.put_u8(pick(4) == 0 ? static_cast<uint8_t>(rng())
                                        : static_cast<uint8_t>(pick(16) * 256 >> 4));
            const plat::Cap pipe = pick(2) ? rpmb.pipe() : dirs[pick(2)].pipe().pipe();
            // A new slot is taken and given back in each round, so the long loop does not use up
            // the capability slots.
            const plat::Cap window = plat::cap_alloc();  // for a buffer that comes back
            plat::set_rcv_cap(window);
            const plat::Msgtag t = ios.call(pipe, 0);
            plat::cap_free(window);
            // Only a failed call counts as an error here. The server may refuse the request in its
            // reply, but it must reply.
            ASSERT_FALSE(t.has_error()) << i << " op " << int(op) << " error " << plat::ipc_error(t);
            continue;
        }
        Dir_client &d = dirs[pick(2)];
        std::string data(pick(40), 'x');
        for (char &c : data)
            c = name_bytes[pick(sizeof name_bytes)];
        // Letters 'A' to 'T' include 'S', which is no command, so a status of -2 is as acceptable
        // below as 0.
        const uint32_t letter = 'A' + pick(20);
        // Mostly below 64, near the real data lengths, but a quarter of the time any 32-bit value,
        // to try lengths far beyond the data area.
        const uint32_t small = pick(4) == 0 ? static_cast<uint32_t>(rng()) : pick(64);
        const auto o = d.run(letter, pick(3) == 0 ? static_cast<uint32_t>(rng()) : pick(8), small,
                             pick(2) ? static_cast<uint32_t>(data.size()) : small, data);
        ASSERT_TRUE(o.status == 0 || o.status == -2) << i;
    }
    EXPECT_EQ(outside_partitions(rig.sandbox()), before);
    fs::remove_all(rig.sandbox() / "data/vendor/wyx/neighbour");
    plat::local_kernel_page().set_log_word(0);
}

}  // namespace
