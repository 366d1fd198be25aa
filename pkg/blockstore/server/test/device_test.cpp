// The storage server on a device: the key server, the gate and the storage
// server run as the device's programs with the default device's start
// blocks and partition file, a client program uses an RPMB partition once
// the normal world has booted, and the RPMB device's state survives a
// reboot.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "board/board.h"
#include "board/start_description.h"

namespace {

using namespace std::chrono_literals;
constexpr auto patience = 20s;  // a bound for waits, not a measured time
constexpr uint32_t client_irq = 60;
// "sst_l1_km" of the default partition file starts at byte 0x44000.
constexpr uint32_t km_first_block = 0x440;

std::string read_text(const std::string &path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Device : public testing::Test {
protected:
    Device()
    {
        char tmpl[] = "/tmp/storage_device_XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::create_directory(dir / "rom");
        for (const char *f : {"log.crt", "sst.partition_for_hyp_face"})
            std::filesystem::copy_file(std::string(DEFAULT_ROM) + "/" + f, dir / "rom" / f);
    }
    ~Device() override
    {
        stop();
        std::filesystem::remove_all(dir);
    }
    void stop()
    {
        if (device && HasFailure())
            for (const std::string &l : device->console().lines())
                std::printf("console| %s\n", l.c_str());
        if (device) {
            EXPECT_TRUE(device->shutdown());
            device.reset();
        }
    }
    // Boots the default device's kernite, portico and blockstore and the
    // client with its arguments; returns once the client has closed.
    void run(const std::string &client_args, const std::string &conf_extra = {})
    {
        std::ofstream conf(dir / "device.conf");
        conf << "ram 0x40000000 0x10000000\nsecure 0x4e000000 0x2000000\nboot_page 0x4e000000\n"
                "queue_memory 0x44000000 0x30000\nqueue_irq 77\nlog_level 3\n"
             << conf_extra << "program kernite " << KERNITE << "\nprogram portico " << PORTICO
             << "\nprogram blockstore " << BLOCKSTORE << "\nprogram storage_client " << CLIENT << "\n";
        conf.close();
        std::string start;
        for (const char *b : {"kernite", "portico", "blockstore"})
            start += read_text(std::string(DEFAULT_START_BLOCKS) + "/" + b + ".txt");
        start += "next storage_client sst_l1_km " + std::to_string(client_irq) + " " + client_args +
                 "\ncap sst_l1_km sst_l1_km\ncap icu board:icu\ncap TZ_msg msg\ncap TZ_vfs vfs\n"
                 "cap TZ_sem board:TZ_sem\ncap memory_client_ns board:memory_client_ns\ncap TZ_key key_sst\n";
        start += read_text(std::string(DEFAULT_START_BLOCKS) + "/signals.txt");
        std::ofstream(dir / "start.txt") << board::served_only(start);
        std::string error;
        device = board::Board::boot(dir / "device.conf", error);
        ASSERT_TRUE(device) << error;
        ASSERT_TRUE(seen("storage_client: report 0"));
        ASSERT_TRUE(device->boot_normal_world(patience));
        ASSERT_TRUE(device->raise_irq(client_irq));
        ASSERT_TRUE(seen("storage_client: close 0"));
    }
    bool seen(const std::string &text) { return device->console().wait_for(text, patience); }

    std::filesystem::path dir;
    std::unique_ptr<board::Board> device;
};

TEST_F(Device, AnRpmbPartitionBeforeAndAfterItsKeyIsProgrammed)
{
    ASSERT_NO_FATAL_FAILURE(run(""));
    EXPECT_TRUE(seen("storage_client: open 0"));
    EXPECT_TRUE(seen("storage_client: write -2"));  // no key yet: no transfer
    EXPECT_TRUE(seen("storage_client: read -2 "));
    EXPECT_EQ(device->property("rpmb.flag"), "no");
    stop();

    ASSERT_NO_FATAL_FAILURE(run("provision"));
    EXPECT_TRUE(seen("storage_client: provision 0 0 0"));
    EXPECT_TRUE(seen("storage_client: write 0"));
    EXPECT_TRUE(seen("storage_client: read 0 1"));
    EXPECT_EQ(device->property("rpmb.flag"), "ok");
    EXPECT_EQ(device->rpmb().write_counter(), 1u);
    const auto stored = device->rpmb().block(km_first_block);
    EXPECT_NE(stored[0], 1);  // encrypted: the plain text begins 1, 6, 11
    stop();

    // A reboot: the key, the counter and the data are where they were.
    ASSERT_NO_FATAL_FAILURE(run("read"));
    EXPECT_TRUE(seen("storage_client: read 0 1"));
    EXPECT_EQ(device->property("rpmb.flag"), "ok");
}

TEST_F(Device, TheVirtualRpmbOfADevelopmentDevice)
{
    ASSERT_NO_FATAL_FAILURE(run("", "rpmb_mode 1\nplatform_word 0x4000\n"));
    EXPECT_TRUE(seen("storage_client: write 0"));
    EXPECT_TRUE(seen("storage_client: read 0 1"));
    EXPECT_EQ(device->property("rpmb"), "VIRTUAL");
    EXPECT_EQ(std::filesystem::file_size(dir / "nw/data/vendor/wyx/system/rpmb.txt"),
              km_first_block * 256 + 512u);
}

}  // namespace
