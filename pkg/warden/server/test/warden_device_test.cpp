// The warden program on a booted device: with the key server and the gate,
// started by the start script with the default device's block, it reports
// once "VSD" serves, and answers the queries of a client program with the
// verified images; its start-up failures end it with an error.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/start_description.h"
#include "ta_sign/ta_signer.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr auto patience = 20s;  // a bound for waits, not a measured time
constexpr int probe_irq = 60;
const fs::path pki = WARDEN_TEST_PKI;

// The second number of a range is its size: RAM runs from 0x40000000 to 0x50000000, the secure
// part takes its last 0x2000000 bytes with the boot page at its start, and the queue memory lies
// below it.
const char *const device_conf = "ram 0x40000000 0x10000000\n"
                                "secure 0x4e000000 0x2000000\n"
                                "boot_page 0x4e000000\n"
                                "queue_memory 0x44000000 0x30000\n"
                                "queue_irq 77\n"
                                "log_level 3\n";

Bytes read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const fs::path &p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &p, const Bytes &data)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Has to stay step for step the same as fnv1a in vsd_probe.cpp, which prints the other side of the
// comparison. Empty input gives the start value and not 0, while the probe prints 0 when no image
// came.
uint64_t fnv1a(const Bytes &b)
{
    uint64_t h = 0xcbf29ce484222325u;
    for (uint8_t c : b)
        h = (h ^ c) * 0x100000001b3u;
    return h;
}

Tee_uuid uuid(uint8_t n)
{
    return {0x77000000u + n, 0x1111, 0x2222, {3, 4, 5, 6, 7, 8, 9, n}};
}

std::string text(const Tee_uuid &u)
{
    char t[tee_uuid_text_size];
    tee_uuid_to_text(u, t);
    return t;
}

Bytes signed_image(const Tee_uuid &u)
{
    Bytes body(3000);
    // The last UUID byte is mixed in so that each TA has bytes of its own: the body for uuid(1)
    // starts 1, 0, 3 and the one for uuid(2) starts 2, 3, 0.
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<uint8_t>(i ^ u.clock_seq_and_node[7]);
    ta_sign::Options o;
    o.uuid = u;
    o.counter = 1;
    std::string error;
    auto image =
        ta_sign::sign_image(body, read_file(pki / "signer_key.pem"), read_file(pki / "signer.der"), o, error);
    EXPECT_TRUE(image) << error;
    return image.value_or(Bytes{});
}

class Warden_device : public testing::Test {
protected:
    Warden_device()
    {
        char tmpl[] = "/tmp/warden_device_XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directory(dir / "rom");
        fs::copy_file(LOG_CERT, dir / "rom/log.crt");
        fs::copy_file(pki / "ca.der", dir / "rom/ca.cert");
        fs::copy_file(pki / "signer.custom", dir / "rom/key_custom0");
    }
    ~Warden_device() override
    {
        // The console is reached through the device, so its lines are printed before the shutdown
        // and reset, and only for a failed test. device is null when the boot failed.
        if (device && HasFailure())
            for (const std::string &l : device->console().lines())
                std::printf("console| %s\n", l.c_str());
        if (device) {
            EXPECT_TRUE(device->shutdown());
            device.reset();
        }
        fs::remove_all(dir);
    }

    void boot(const std::string &start)
    {
        std::ofstream conf(dir / "device.conf");
        conf << device_conf << "program kernite " << KERNITE << "\nprogram portico " << PORTICO
             << "\nprogram warden " << WARDEN << "\nprogram probe " << VSD_PROBE << "\n";
        // Closed here, as the temporary stream of start.txt is at the end of its statement, so
        // both files are complete before the board reads them.
        conf.close();
        std::ofstream(dir / "start.txt") << start;
        std::string error;
        device = board::Board::boot(dir / "device.conf", error);
        ASSERT_TRUE(device) << error;
    }
    // Waits no longer than patience. Lines printed earlier count too: the tests ask for the
    // probe's answers after its "round done", which follows them.
    bool seen(const std::string &line) { return device->console().wait_for(line, patience); }
    void install(const Tee_uuid &u, const Bytes &image)
    {
        write_file(dir / "nw/system/wyx/ta" / (text(u) + ".ta"), image);
    }

    fs::path dir;
    std::unique_ptr<board::Board> device;
};

std::string start_block(const char *program)
{
    return read_text(fs::path(DEFAULT_START_BLOCKS) / (std::string(program) + ".txt")) + "\n";
}

TEST_F(Warden_device, ServesVerifiedImagesOnTheBootedDevice)
{
    const Tee_uuid good = uuid(1), tampered = uuid(2), missing = uuid(3);
    const Bytes image = signed_image(good);
    Bytes bad = signed_image(tampered);
    bad[7] ^= 0x40;
    install(good, image);
    install(tampered, bad);
    // The probe takes the interrupt number and then the three TAs, which it asks for in this order
    // at each interrupt. The cap lines name what it needs to query, to report and to bind the
    // interrupt.
    const std::string probe = "next probe " + std::to_string(probe_irq) + " " + text(good) + " " +
                              text(tampered) + " " + text(missing) +
                              "\ncap VSD vsd\ncap TZ_msg msg\ncap icu board:icu\n";
    boot(board::served_only(start_block("kernite") + start_block("portico") + start_block("warden") + probe +
                            start_block("signals")));
    // The probe binds its interrupt before it reports, so once this line is seen the interrupt
    // raised below has a receiver.
    ASSERT_TRUE(seen("probe: report 0"));
    ASSERT_TRUE(device->boot_normal_world(patience));
    ASSERT_TRUE(device->raise_irq(probe_irq));
    ASSERT_TRUE(seen("probe: round done"));
    char expect[128];
    std::snprintf(expect, sizeof expect, "probe: %s 0 %zu %016llx", text(good).c_str(), image.size(),
                  static_cast<unsigned long long>(fnv1a(image)));
    EXPECT_TRUE(seen(expect));
    // Both refusals look the same to a client: label -2, with size and hash left at 0 because no
    // item came. The log lines below tell the bad signature from the missing TA.
    EXPECT_TRUE(seen("probe: " + text(tampered) + " -2 0 0000000000000000"));
    EXPECT_TRUE(seen("probe: " + text(missing) + " -2 0 0000000000000000"));
    EXPECT_TRUE(seen("Signature verification failed."));
    EXPECT_TRUE(seen("TA is not installed"));
    EXPECT_TRUE(seen("Secmanager Initialization: total spent"));
}

TEST_F(Warden_device, StartUpFailuresEndTheProgramWithAnError)
{
    boot("start warden\n");
    EXPECT_TRUE(seen("Wrong argument count: 1, please check!"));
    EXPECT_TRUE(seen("board: warden exited with status 255"));
    // The next boot uses the same directory, so the first device is stopped and released before
    // its files are rewritten.
    ASSERT_TRUE(device->shutdown());
    device.reset();
    // Without its "VSD" gate it ends before it reports.
    boot("start warden 6\n");
    // With one argument the program gets past the count check, so this failure comes from a later
    // step and ends with status 1 instead of 255.
    EXPECT_TRUE(seen("failed to register verify namespace"));
    EXPECT_TRUE(seen("board: warden exited with status 1"));
}

}  // namespace
