// The storage sample TA on the default device, driven by the normal world:
// its records are kept through the file library in the TA's own partition,
// survive a reboot, and the normal world's directory holds only enciphered
// names and ciphertext.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/default_device.h"
#include "storage_ta_client.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto patience = 30s;  // a bound for waits, not a measured time
const std::string greeting = "a record kept by the file library";
const std::string other = "a second record, renamed";

std::string read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Storage_ta : public testing::Test {
protected:
    Storage_ta()
    {
        char tmpl[] = "/tmp/storage_ta_XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::string error;
        // The default device carries the storage TA's signed image.
        EXPECT_TRUE(board::write_default_device(dir, error)) << error;
    }
    ~Storage_ta() override
    {
        power_off();
        fs::remove_all(dir);
    }

    // Boots the device and opens a client context on it.
    void power_on()
    {
        std::string error;
        device = board::Board::boot(dir / board::device_files::config, error);
        ASSERT_TRUE(device) << error;
        ASSERT_TRUE(device->boot_normal_world(patience));
        ASSERT_EQ(TEEC_InitializeContext(dir.c_str(), &context), TEEC_SUCCESS);
        has_context = true;
    }
    void power_off()
    {
        if (has_context)
            TEEC_FinalizeContext(&context);
        has_context = false;
        if (!device)
            return;
        if (HasFailure())
            for (const std::string &l : device->console().lines())
                std::printf("console| %s\n", l.c_str());
        EXPECT_TRUE(device->shutdown());
        EXPECT_TRUE(device->processes().empty()) << "a process of the device is left";
        device.reset();
    }
    // Every file the storage partitions hold in the normal world.
    std::vector<fs::path> stored_files() const
    {
        std::vector<fs::path> files;
        for (const auto &e :
             fs::recursive_directory_iterator(dir / board::device_files::sandbox / "data/vendor/wyx"))
            if (e.is_regular_file())
                files.push_back(e.path());
        return files;
    }

    fs::path dir;
    std::unique_ptr<board::Board> device;
    TEEC_Context context{};
    bool has_context = false;
};

TEST_F(Storage_ta, RecordsSurviveARebootAndShowNoPlainNameOrData)
{
    ASSERT_NO_FATAL_FAILURE(power_on());
    {
        storage_ta::Session ta(context);
        ASSERT_TRUE(ta.is_open()) << std::hex << ta.open_result();
        ASSERT_EQ(ta.store("greeting", greeting), TEEC_SUCCESS);
        ASSERT_EQ(ta.store("draft", other), TEEC_SUCCESS);
        ASSERT_EQ(ta.rename("draft", "kept"), TEEC_SUCCESS);
        EXPECT_EQ(ta.read("greeting"), greeting);
        TEEC_Result r = 0;
        EXPECT_FALSE(ta.read("draft", &r));
        EXPECT_EQ(r, TEEC_ERROR_ITEM_NOT_FOUND);
        EXPECT_EQ(ta.list(), (std::vector<std::string>{"greeting", "kept"}));
        EXPECT_EQ(ta.store("../escape", other), TEEC_ERROR_BAD_PARAMETERS);
    }
    power_off();

    // The normal world sees the TA's two files, under hexadecimal names,
    // each a 48-byte header and ciphertext.
    const std::vector<fs::path> files = stored_files();
    ASSERT_EQ(files.size(), 2u);
    for (const fs::path &f : files) {
        const std::string name = f.filename().string();
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
        const std::string bytes = read_file(f);
        EXPECT_TRUE(bytes.size() == 48 + greeting.size() || bytes.size() == 48 + other.size()) << name;
        for (const std::string &plain : {greeting, other, std::string("greeting"), std::string("kept")})
            EXPECT_EQ(bytes.find(plain), std::string::npos) << name;
    }

    ASSERT_NO_FATAL_FAILURE(power_on());
    storage_ta::Session ta(context);
    ASSERT_TRUE(ta.is_open());
    EXPECT_EQ(ta.read("greeting"), greeting);
    EXPECT_EQ(ta.read("kept"), other);
    EXPECT_EQ(ta.list(), (std::vector<std::string>{"greeting", "kept"}));
}

}  // namespace
