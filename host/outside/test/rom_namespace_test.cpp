/*
 * Tests the namespace that serves the files of one directory as read-only dataspaces. Each test
 * gets a temporary directory with a rom folder inside and a file beside it that must stay out of
 * reach. Queries go through a served gate as a client's would, apart from one test that calls
 * dispatch directly to control the message tag. Files added from memory take precedence over those
 * on disk.
 */
#include "outside/rom_namespace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/protocols.h"
#include "platform/region.h"
#include "platform/utcb.h"
#include "served.h"

namespace {

using namespace outside;
using outside_test::Served;

class Rom_test : public testing::Test {
protected:
    Rom_test()
    {
        // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
        char tmpl[] = "/tmp/rom_test_XXXXXX";
        top = ::mkdtemp(tmpl);
        std::filesystem::create_directory(top / "rom");
        std::ofstream(top / "rom" / "log.crt") << "certificate";
        std::ofstream(top / "secret") << "outside";
        // The link lies inside the directory but leads out of it, so checking the name alone would
        // not catch it.
        std::filesystem::create_symlink(top / "secret", top / "rom" / "link");
        std::filesystem::create_directory(top / "rom" / "sub");
        rom = std::make_unique<Rom_namespace>(top / "rom");
        served = std::make_unique<Served>(*rom);
    }
    ~Rom_test() override
    {
        // The gate goes first, so no query can arrive while the files are being removed.
        served.reset();
        std::filesystem::remove_all(top);
    }

    // A query for name; the answer's label, and its dataspace in slot.
    int query(const std::string &name, plat::Cap slot, uint32_t op = 0, int label = plat::namespace_protocol)
    {
        plat::Msg_stream ios;
        ios.put_u32(op);
        ios.put_string(name.data(), static_cast<uint32_t>(name.size()));
        plat::set_rcv_cap(slot);
        plat::Msgtag t = served->call(ios, label);
        // -9999 keeps a failed transfer apart from the negative labels the service answers with.
        return t.has_error() ? -9999 : t.label();
    }

    std::filesystem::path top;
    std::unique_ptr<Rom_namespace> rom;
    std::unique_ptr<Served> served;
};

TEST_F(Rom_test, AFileIsAReadOnlyDataspace)
{
    plat::Cap ds = plat::cap_alloc();
    ASSERT_EQ(query("log.crt", ds), 0);
    // The length of "certificate", which was written without a line end.
    ASSERT_EQ(plat::ds_size(ds), 11u);
    EXPECT_FALSE(plat::ds_writable(ds));
    void *p = nullptr;
    // A writable mapping must be refused by the dataspace itself, not just reported as unavailable
    // by ds_writable.
    EXPECT_NE(plat::rm_attach(&p, 11, plat::rm_flags::rw | plat::rm_flags::search_addr, ds), 0);
    ASSERT_EQ(plat::rm_attach(&p, 11, plat::rm_flags::ro | plat::rm_flags::search_addr, ds), 0);
    EXPECT_EQ(std::string(static_cast<const char *>(p), 11), "certificate");
    plat::rm_detach(p);
    plat::cap_release(ds);
}

// A file the device gives from memory is served in place of the directory's.
TEST_F(Rom_test, AFileGivenFromMemoryIsServedInPlaceOfTheDirectorys)
{
    rom->add_file("log.crt", {'m', 'e', 'm'});
    rom->add_file("label", {'L', 'a', 'b', 'e', 'l', '-', '7'});
    // Adding a file under a name with a path must not make it reachable; the query at the end
    // still finds nothing.
    rom->add_file("../secret", {'x'});
    for (auto [name, want] : {std::pair{"log.crt", "mem"}, {"label", "Label-7"}}) {
        plat::Cap ds = plat::cap_alloc();
        ASSERT_EQ(query(name, ds), 0) << name;
        const size_t size = std::string(want).size();
        ASSERT_EQ(plat::ds_size(ds), size);
        EXPECT_FALSE(plat::ds_writable(ds));
        void *p = nullptr;
        ASSERT_EQ(plat::rm_attach(&p, size, plat::rm_flags::ro | plat::rm_flags::search_addr, ds), 0);
        EXPECT_EQ(std::string(static_cast<const char *>(p), size), want);
        plat::rm_detach(p);
        plat::cap_release(ds);
    }
    plat::Cap ds = plat::cap_alloc();
    EXPECT_EQ(query("../secret", ds), -2);
    plat::cap_free(ds);
}

TEST_F(Rom_test, NamesThatLeaveTheDirectoryOrNameNoFileAreNotFound)
{
    plat::Cap ds = plat::cap_alloc();
    // "sub/../log.crt" would lead to an existing file and is refused all the same, because names
    // with a path are not looked up. "link" and "sub" exist in the directory but are no regular
    // files.
    for (const char *name :
         {"", "missing", "../secret", "link", "sub", ".", "..", "sub/../log.crt", "/etc/passwd"})
        EXPECT_EQ(query(name, ds), -2) << name;
    plat::cap_free(ds);
}

TEST_F(Rom_test, OtherOpcodesAndProtocols)
{
    plat::Cap ds = plat::cap_alloc();
    EXPECT_EQ(query("log.crt", ds, 1), -38);
    EXPECT_EQ(query("log.crt", ds, 0, 0), -39);
    // A length word beyond the message is an empty name.
    plat::Msg_stream ios = outside_test::words({0, 200, 0x2e676f6c});
    plat::set_rcv_cap(ds);
    EXPECT_EQ(served->call(ios, plat::namespace_protocol).label(), -2);
    plat::cap_free(ds);
}

// A tag that claims more words than the registers hold does not size the
// read of the name.
TEST_F(Rom_test, TagClaimingMoreThanTheRegistersIsBounded)
{
    uint32_t mr[plat::Utcb::mr_count] = {0, 300};
    plat::Msg_stream ios;
    ios.load(plat::Msgtag(plat::namespace_protocol, 127), mr);
    // Called on the object directly so that the tag arrives exactly as built, with its 127 claimed
    // words and a name length of 300.
    EXPECT_EQ(rom->dispatch(0, ios), -2);
}

}  // namespace
