// The file and dataspace helpers over the file-system client, the gate
// stand-in and the normal world's agent, and over stdio for "rom/" files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "normal_world/device_node.h"
#include "platform/dataspace.h"
#include "platform/region.h"
#include "util/dataspace_helpers.h"
#include "util/file_helpers.h"
#include "util/string_helpers.h"
#include "vfs_test_support.h"

namespace {

using namespace vfs_test;
namespace fs = std::filesystem;

// Gives each test a directory of its own, named after the test, so that files left by one cannot
// disturb another.
class File_helpers : public testing::Test {
protected:
    void SetUp() override
    {
        device();
        dir_ = std::string("/w_") + testing::UnitTest::GetInstance()->current_test_info()->name();
        // Goes through the client itself, so a test starts with a working request path. It fails
        // if the directory exists already.
        ASSERT_EQ(ZEVO_VFS_mkdir(dir_.c_str(), 0700), 0);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    // A running count. Tests take it before and after a call, and the difference shows how many
    // requests reached the normal world.
    unsigned doorbells() { return device().gate().doorbells(); }
    std::string dir_;
};

// The bytes of a dataspace.
std::string ds_content(plat::Cap ds)
{
    // Maps the dataspace just long enough to copy its bytes; the capability stays with the caller,
    // who still has to free it.
    void *va = attach_memory(ds);
    EXPECT_NE(va, nullptr);
    if (va == nullptr)
        return {};
    std::string s(static_cast<const char *>(va), plat::ds_size(ds));
    detach_memory(va);
    return s;
}

TEST_F(File_helpers, BadArgumentsAreRefusedBeforeAnyRequest)
{
    char buf[4];
    // Read before the table below, because the helpers run while the table is being initialized,
    // not in the loop that compares the results.
    const unsigned before = doorbells();
    plat::Cap ds;
    vfs_ioctl_arg arg{};
    struct Case {
        const char *what;
        int got;
        int want;
    };
    const Case cases[] = {
        {"write, empty path", write_vfs_file("", "x", 1), FILE_BAD_ARGUMENT},
        {"write, no data", write_vfs_file("/a", nullptr, 1), FILE_BAD_ARGUMENT},
        {"write, zero length", write_vfs_file("/a", "x", 0), FILE_BAD_ARGUMENT},
        {"read, null path", read_vfs_file(nullptr, buf, 1), FILE_BAD_ARGUMENT},
        {"read, no buffer", read_vfs_file("/a", nullptr, 1), FILE_BAD_ARGUMENT},
        {"delete, empty path", delete_vfs_file(""), FILE_BAD_ARGUMENT},
        {"exists, empty path", is_vfs_file_exist(""), 0},
        {"size, null path", get_vfs_file_size(nullptr), FILE_SIZE_BAD_PATH},
        {"mkdir, empty path", create_vfs_dir(""), FILE_BAD_ARGUMENT},
        {"load, empty path", read_vfs_file_ds("", &ds), FILE_BAD_ARGUMENT},
        {"ioctl, empty path", vfs_ioctl("", 80, &arg), FILE_BAD_ARGUMENT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    // An unchanged count proves that the bad arguments were caught on this side, without a request
    // going out.
    EXPECT_EQ(doorbells(), before);
}

TEST_F(File_helpers, WriteReadSizeDelete)
{
    EXPECT_EQ(write_vfs_file(path("f").c_str(), "0123456789", 10), FILE_OK);
    // Looks at the file on the host directly, so a mistake shared by the write and read helpers
    // would still show.
    EXPECT_EQ(read_host_file(path("f")), "0123456789");
    // A shorter rewrite replaces the whole content.
    EXPECT_EQ(write_vfs_file(path("f").c_str(), "abc", 3), FILE_OK);
    EXPECT_EQ(read_host_file(path("f")), "abc");
    EXPECT_EQ(get_vfs_file_size(path("f").c_str()), 3);
    char buf[8] = {};
    EXPECT_EQ(read_vfs_file(path("f").c_str(), buf, 3), FILE_OK);
    EXPECT_STREQ(buf, "abc");
    // The file holds 3 bytes and 5 are asked for: that is an error, not a partial success, so a
    // caller need not compare sizes itself.
    EXPECT_EQ(read_vfs_file(path("f").c_str(), buf, 5), FILE_SHORT_READ);
    EXPECT_EQ(is_vfs_file_exist(path("f").c_str()), 1);
    EXPECT_EQ(delete_vfs_file(path("f").c_str()), FILE_OK);
    EXPECT_EQ(is_vfs_file_exist(path("f").c_str()), 0);
    EXPECT_EQ(delete_vfs_file(path("f").c_str()), FILE_DELETE_FAILED);
    EXPECT_EQ(read_vfs_file(path("f").c_str(), buf, 1), FILE_OPEN_FAILED);
    EXPECT_EQ(get_vfs_file_size(path("f").c_str()), FILE_SIZE_NO_FILE);
    // Missing parent directories are not created by a write; the open fails instead.
    EXPECT_EQ(write_vfs_file(path("no/such/dir").c_str(), "x", 1), FILE_OPEN_FAILED);
}

TEST_F(File_helpers, CreateDir)
{
    EXPECT_EQ(create_vfs_dir(path("d").c_str()), FILE_OK);
    EXPECT_TRUE(fs::is_directory(host_path(path("d"))));
    // An existing directory needs no mkdir: only the open and close of the test.
    const unsigned before = doorbells();
    EXPECT_EQ(create_vfs_dir(path("d").c_str()), FILE_OK);
    EXPECT_EQ(doorbells() - before, 2u);
    // One level is made per call: x does not exist, so x/y fails.
    EXPECT_EQ(create_vfs_dir(path("x/y").c_str()), FILE_MKDIR_FAILED);
}

TEST_F(File_helpers, WholeFileIntoADataspace)
{
    // The multiplier 13 is odd, so the bytes pass through all 256 values before repeating (byte 20
    // is 260, stored as 4). Zeros left by an incomplete copy would stand out.
    std::string data(70000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 13);
    write_host_file(path("img"), data);
    plat::Cap ds;
    ASSERT_EQ(read_vfs_file_ds(path("img").c_str(), &ds), FILE_OK);
    // The exact length, 70000, and not one rounded up to pages.
    EXPECT_EQ(plat::ds_size(ds), data.size());
    EXPECT_EQ(ds_content(ds), data);
    EXPECT_EQ(free_memory(ds), 0);

    write_host_file(path("empty"), "");
    EXPECT_EQ(read_vfs_file_ds(path("empty").c_str(), &ds), FILE_FAILED);
    // ds still held the capability freed above, so this shows that a failed load overwrites it
    // with an invalid one.
    EXPECT_FALSE(ds.is_valid());
    EXPECT_EQ(read_vfs_file_ds(path("none").c_str(), &ds), FILE_OPEN_FAILED);
    // The normal world names the size: one above the bound is refused before
    // any memory is taken for it.
    fs::resize_file(host_path(path("empty")), vfs_file_ds_max + 1);
    EXPECT_EQ(read_vfs_file_ds(path("empty").c_str(), &ds), FILE_FAILED);
    fs::resize_file(host_path(path("empty")), vfs_file_ds_max);
    // The bound is inclusive: a file of exactly vfs_file_ds_max bytes still loads.
    ASSERT_EQ(read_vfs_file_ds(path("empty").c_str(), &ds), FILE_OK);
    EXPECT_EQ(free_memory(ds), 0);
}

// Answers request 5 with 7 and anything else with -25 (no such control).
class Answering_node final : public nw::Device_node {
public:
    int control(uint32_t request, std::span<uint8_t> data) override
    {
        if (request != 5)
            return -25;
        std::memset(data.data(), 0xAB, data.size());
        return 7;
    }
};

TEST_F(File_helpers, DeviceControl)
{
    // Static, because the agent is handed a pointer and the device outlives this test.
    static Answering_node node;
    device().agent().add_device("/dev/w_node", &node);
    uint8_t data[4] = {};
    vfs_ioctl_arg arg{sizeof data, data};
    EXPECT_EQ(vfs_ioctl("/dev/w_node", 5, &arg), 7);  // the request's own result
    // The node's write into its buffer has come back to the caller's array, so the argument
    // travels both ways.
    EXPECT_EQ(data[3], 0xAB);
    // The node's own -25 is not passed on; a negative result becomes the helper's code, while the
    // 7 above came through unchanged.
    EXPECT_EQ(vfs_ioctl("/dev/w_node", 6, &arg), FILE_IOCTL_FAILED);
    EXPECT_EQ(vfs_ioctl(path("none").c_str(), 5, &arg), FILE_OPEN_FAILED);
}

// "rom/" files are read with stdio, here from a directory of the test's own.
class Rom_helpers : public testing::Test {
protected:
    void SetUp() override
    {
        // A writable array, since mkdtemp replaces the X characters in place.
        char name[] = "/tmp/warden-rom-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // a test reads them.
        std::ofstream(dir_ + "/cert", std::ios::binary) << "certificate bytes";
        std::ofstream(dir_ + "/empty", std::ios::binary);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(Rom_helpers, SizeReadAndDataspace)
{
    // "certificate bytes" is 11 + 1 + 5 = 17 characters. The reads below use 11, a prefix, which
    // is fine, and 18, one too many, which is a short read.
    EXPECT_EQ(get_rom_file_size(path("cert").c_str()), 17);
    EXPECT_EQ(get_rom_file_size(path("none").c_str()), FILE_SIZE_NO_FILE);
    EXPECT_EQ(get_rom_file_size(""), FILE_SIZE_BAD_PATH);
    char buf[32] = {};
    EXPECT_EQ(read_rom_file(path("cert").c_str(), buf, 11), FILE_OK);
    EXPECT_STREQ(buf, "certificate");
    EXPECT_EQ(read_rom_file(path("cert").c_str(), buf, 18), FILE_SHORT_READ);
    EXPECT_EQ(read_rom_file(path("none").c_str(), buf, 1), FILE_OPEN_FAILED);
    EXPECT_EQ(read_rom_file(path("cert").c_str(), nullptr, 1), FILE_BAD_ARGUMENT);
    plat::Cap ds;
    ASSERT_EQ(read_rom_file_ds(path("cert").c_str(), &ds), FILE_OK);
    EXPECT_EQ(ds_content(ds), "certificate bytes");
    EXPECT_EQ(free_memory(ds), 0);
    EXPECT_EQ(read_rom_file_ds(path("empty").c_str(), &ds), FILE_FAILED);
    EXPECT_EQ(read_rom_file_ds(path("none").c_str(), &ds), FILE_OPEN_FAILED);
}

TEST(Dataspace_helpers, AllocateAttachFree)
{
    EXPECT_FALSE(allocate_memory(0).is_valid());
    // The size is signed, so a negative value is refused as such instead of turning into a huge
    // allocation.
    EXPECT_FALSE(allocate_memory(-5).is_valid());
    EXPECT_EQ(attach_memory(plat::invalid_cap), nullptr);
    // 5000 bytes need two pages of 4096, yet the size reported stays 5000.
    const plat::Cap ds = allocate_memory(5000);
    ASSERT_TRUE(ds.is_valid());
    EXPECT_EQ(plat::ds_size(ds), 5000u);
    void *va = attach_memory(ds);
    ASSERT_NE(va, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(va) % 4096, 0u);
    std::memset(va, 0x5A, 5000);

    Region_holder region;
    void *mapped = nullptr;
    uint32_t size = 0;
    plat::Cap copy = ds;
    ASSERT_EQ(attach_dataspace(&copy, &mapped, &size, &region), 0);
    EXPECT_EQ(size, 5000u);
    // The last byte, written through the first mapping, is seen through the second: both show the
    // same memory.
    EXPECT_EQ(static_cast<uint8_t *>(mapped)[4999], 0x5A);
    // A second attach replaces the held region: the first one is detached.
    void *again = nullptr;
    ASSERT_EQ(attach_dataspace(&copy, &again, &size, &region), 0);
    // Tells the two outcomes apart. At a new address, the old one is no longer attached and gives
    // -2. If the address was reused, this call detaches the live mapping and gives 0.
    EXPECT_EQ(plat::rm_detach(mapped), mapped == again ? 0 : -2);
    if (mapped == again)
        region.reset(nullptr);  // already detached above
    plat::Cap invalid = plat::invalid_cap;
    EXPECT_EQ(attach_dataspace(&invalid, &again, &size, &region), -1);

    detach_memory(va);
    EXPECT_EQ(free_memory(ds), 0);
}

// Null counts as empty but equals nothing, not even another null.
TEST(String_helpers, EmptyAndEqual)
{
    EXPECT_EQ(str_is_empty(nullptr), 1);
    EXPECT_EQ(str_is_empty(""), 1);
    EXPECT_EQ(str_is_empty("a"), 0);
    EXPECT_EQ(str_equal("abc", "abc"), 1);
    EXPECT_EQ(str_equal("abc", "abcd"), 0);
    EXPECT_EQ(str_equal(nullptr, nullptr), 0);
    EXPECT_EQ(str_equal("a", nullptr), 0);
}

}  // namespace
