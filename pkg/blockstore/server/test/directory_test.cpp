// The directory command set: the path builder, every command against the
// same calls made directly on a directory of the host, names that would
// leave the partition (with a walk of the whole device directory after each
// one), descriptors of another partition, lengths beyond the data area, and
// descriptors closed with the partition.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

#include "blockstore/pipe_protocol.h"
#include "dir_client.h"
#include "server_fixture.h"
#include "storage_rig.h"
#include "vfs_path.h"
#include "vkvfs/vfs.h"

namespace {

namespace fs = std::filesystem;
using storage_test::Dir_client;
using storage_test::Server_fixture;
using storage_test::Storage_rig;

const char *const partitions = "sst_l2_km vfs 1 0 0 rw\n"
                               "other     vfs 1 0 0 rw\n"
                               "l1_sst_mgr rpmb 100 0 40 rw\n"
                               "l1_tee_dynamic rpmb 100 4000 40 rw\n";

TEST(VfsPath, NamesInsideThePartitionOnly)
{
    struct Case {
        std::string name;
        bool allow_root;
        int error;
        const char *path;
    };
    // The prefix "/data/vendor/wyx/p/" has 19 characters, so this name has 237 and its path is
    // exactly 256 long, the longest accepted. One more character makes 257 and must give
    // ENAMETOOLONG.
    const std::string long_ok(256 - std::string("/data/vendor/wyx/p/").size(), 'a');
    // A null path means that the text of the path is not compared, only the error. The name with a
    // NUL is built with its length, 3, because a plain literal would end at "a". The name of 240
    // slashes is too long as well, yet expects EINVAL, since its first component is already empty.
    const Case cases[] = {
        {"a", false, 0, "/data/vendor/wyx/p/a"},
        {"d/e.txt", false, 0, "/data/vendor/wyx/p/d/e.txt"},
        {"..a/b..", false, 0, "/data/vendor/wyx/p/..a/b.."},
        {"", false, EINVAL, nullptr},
        {"", true, 0, "/data/vendor/wyx/p/"},
        {".", false, EINVAL, nullptr},
        {"..", false, EINVAL, nullptr},
        {"a/..", false, EINVAL, nullptr},
        {"../other/x", false, EINVAL, nullptr},
        {"a/./b", false, EINVAL, nullptr},
        {"/etc/passwd", false, EINVAL, nullptr},
        {"a//b", false, EINVAL, nullptr},
        {"a/", false, EINVAL, nullptr},
        {std::string("a\0b", 3), false, EINVAL, nullptr},
        {long_ok, false, 0, nullptr},
        {long_ok + "b", false, ENAMETOOLONG, nullptr},
        // A name that a cut at 256 characters would end in "..": refused whole.
        {std::string(256 - 19 - 1, 'x') + "/..x", false, ENAMETOOLONG, nullptr},
        {std::string(240, '/') + "..x", false, EINVAL, nullptr},
    };
    for (const Case &c : cases) {
        const auto p = blockstore::vfs_path("p", c.name, c.allow_root);
        EXPECT_EQ(p.error, c.error) << c.name;
        if (c.path != nullptr) {
            EXPECT_EQ(p.path, c.path) << c.name;
        }
        if (p.ok()) {
            EXPECT_LE(p.path.size(), 256u);
        }
    }
}

// Every file and directory of the device's normal world with its mode and
// contents.
std::map<std::string, std::string> walk(const fs::path &root)
{
    // Keyed by relative path, so two trees compare equal whatever order the iterator visits them
    // in, and trees under different roots can be compared. A directory contributes its mode alone,
    // a regular file its mode, a colon and its bytes.
    std::map<std::string, std::string> tree;
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        std::string what = std::to_string(static_cast<int>(e.status().permissions()));
        if (e.is_regular_file()) {
            std::ifstream in(e.path(), std::ios::binary);
            what += ":" + std::string(std::istreambuf_iterator<char>(in), {});
        }
        tree[fs::relative(e.path(), root).string()] = what;
    }
    return tree;
}

// Gives each test a running server, an absent partition directory and an empty host directory to
// mirror the commands in. The sandbox belongs to a rig that outlives the test, so leftovers are
// removed both before and after.
class Directory : public testing::Test {
protected:
    Directory() : rig(Storage_rig::instance()), server(partitions)
    {
        part = rig.sandbox() / "data/vendor/wyx/sst_l2_km";
        fs::remove_all(part);
        fs::remove_all(rig.sandbox() / "data/vendor/wyx/other");
        // The process number keeps test programs that run at the same time from sharing, and
        // deleting, one reference directory.
        reference = fs::temp_directory_path() / ("dir_reference_" + std::to_string(::getpid()));
        fs::remove_all(reference);
        fs::create_directories(reference);
    }
    ~Directory() override
    {
        fs::remove_all(reference);
        fs::remove_all(part);
        fs::remove_all(rig.sandbox() / "data/vendor/wyx/other");
    }
    // The tree outside the partition's own directory.
    std::map<std::string, std::string> outside()
    {
        auto t = walk(rig.sandbox());
        // rfind from position 0 is a prefix test, so it drops the partition's directory entry
        // itself along with everything below it. Its parents stay in the map, and a change of
        // their mode would show.
        std::erase_if(t, [](const auto &kv) { return kv.first.rfind("data/vendor/wyx/sst_l2_km", 0) == 0; });
        return t;
    }

    // The order of these members matters: they are initialised as declared, so the rig exists
    // before the server starts, and the server is gone before the paths are.
    Storage_rig &rig;
    Server_fixture server;
    fs::path part, reference;
};

// Runs each command through the server and, where there is a counterpart, the same call on the
// reference directory, then compares results. The steps build on each other: the file written here
// is truncated, copied, listed and finally removed, so reordering them changes the expected
// values.
TEST_F(Directory, CommandsDoWhatTheHostCallsDo)
{
    ASSERT_EQ(server.started(), 0);
    Dir_client c(server.gate("sst_l2_km"));
    ASSERT_TRUE(c.open());
    // Taken after open, so whatever opening the partition creates belongs to the starting state
    // and only the commands are judged.
    const auto before = outside();
    const std::string ref = reference.string() + "/";
    // Each command, with a walk of the device directory after it.
    auto run = [&](uint32_t cmd, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0,
                   const std::string &data = {}) {
        const auto o = c.run(cmd, a0, a1, a2, data);
        EXPECT_EQ(outside(), before) << char(cmd);
        return o;
    };

    // 'M' makes the partition's directory first (mode 0700), then the directory asked for.
    EXPECT_EQ(run('M', 0777, 1, 0, "d").result, ::mkdir((ref + "d").c_str(), 0700));
    EXPECT_EQ(fs::status(part).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(part / "d").permissions(), fs::perms::owner_all);  // the mode is the server's

    const int fd =
        c.open_file("d/f", O_RDWR | O_CREAT | 0100000 /* O_DIRECTORY-like bits are dropped */, 0777);
    // The host file gets 0600 although the client asked for 0777: the server chooses the mode
    // itself, as the permission check below shows.
    const int hfd = ::open((ref + "d/f").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_GE(hfd, 0);
    EXPECT_EQ(fs::status(part / "d/f").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(c.write(fd, "hello, world"), ::write(hfd, "hello, world", 12));
    EXPECT_EQ(run('J', fd).result, ::lseek(hfd, 0, SEEK_CUR));
    // Offset 7 is just past "hello, ", so the read that follows asks for 100 bytes and gets the 5
    // that are left, "world".
    EXPECT_EQ(run('G', fd, 7, SEEK_SET).result, ::lseek(hfd, 7, SEEK_SET));
    EXPECT_EQ(c.read(fd, 100), "world");
    EXPECT_EQ(run('K', fd).result, 12);
    // The low two bits hold the access mode. The other flags are masked off because the descriptor
    // may carry ones the client did not ask for.
    EXPECT_EQ(run('L', fd).result & 3, O_RDWR);
    // Both files shrink from 12 bytes to "hello".
    EXPECT_EQ(run('E', fd, 5).result, ::ftruncate(hfd, 5));
    EXPECT_EQ(c.close(fd), ::close(hfd));
    const auto bad = run('B', static_cast<uint32_t>(fd), 4);
    EXPECT_EQ(bad.result, -1);
    EXPECT_EQ(bad.error, EBADF);

    // Two names travel in one data area with no separator; the two lengths split them. Here 3 and
    // 3 cut "d/fd/g" into "d/f" and "d/g".
    EXPECT_EQ(run('I', 3, 3, 0, "d/fd/g").result, 0);  // copy d/f to d/g
    fs::copy_file(ref + "d/f", ref + "d/g");
    EXPECT_EQ(run('H', 3, 3, 0, "d/gd/h").result, ::rename((ref + "d/g").c_str(), (ref + "d/h").c_str()));
    EXPECT_EQ(run('F', 3, 0, 0, "d/h").result, ::unlink((ref + "d/h").c_str()));
    // Removing the same name again must bring back the file system's own error, here ENOENT, next
    // to the -1.
    const auto missing = run('F', 3, 0, 0, "d/h");
    EXPECT_EQ(missing.result, -1);
    EXPECT_EQ(missing.error, ENOENT);

    // 'O' leaves the result word and writes the handle at 24; 'P' and 'Q' take it at 16.
    const auto opened = run('O', 1, 0, 0, "d");
    EXPECT_EQ(opened.result, Dir_client::untouched);
    const uint64_t h = c.handle_at_24();
    ASSERT_NE(h, 0u);
    // The 64-bit handle goes back as two words, low half first; the 10 is the most entries the
    // client will take.
    const auto listed = run('P', static_cast<uint32_t>(h), static_cast<uint32_t>(h >> 32), 10);
    ASSERT_GE(listed.result, 1);
    std::vector<std::string> names;
    // Each entry takes 280 bytes with its NUL-terminated name at byte 19, so the name of entry 1
    // starts at byte 299.
    const auto entries = c.data(static_cast<size_t>(listed.result) * 280);
    for (int i = 0; i < listed.result; ++i)
        names.emplace_back(reinterpret_cast<const char *>(&entries[i * 280 + 19]));
    // Searched for rather than expected at an index, because the order of directory entries is not
    // fixed.
    EXPECT_NE(std::find(names.begin(), names.end(), "f"), names.end());
    EXPECT_EQ(run('Q', static_cast<uint32_t>(h), static_cast<uint32_t>(h >> 32)).result, 0);
    // The handle was closed by the line before, so using it again must fail instead of closing
    // something twice.
    EXPECT_EQ(run('Q', static_cast<uint32_t>(h), static_cast<uint32_t>(h >> 32)).error, EBADF);
    // The partition's own directory can be listed.
    EXPECT_EQ(run('O', 0).result, Dir_client::untouched);
    EXPECT_NE(c.handle_at_24(), 0u);

    // The file has to go first: rmdir refuses a directory that is not empty.
    EXPECT_EQ(run('F', 3, 0, 0, "d/f").result, ::unlink((ref + "d/f").c_str()));
    EXPECT_EQ(run('N', 1, 0, 0, "d").result, ::rmdir((ref + "d").c_str()));
    const auto text = run('R');
    EXPECT_EQ(text.result, static_cast<int32_t>(std::string("/proc/product_info").size()));
    // Compared as a C string, so this also needs a NUL after the 18 characters, within the 32
    // bytes fetched.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(c.data(32).data())), "/proc/product_info");

    // 'S' is no command: status -2 and the record left as it is.
    const auto none = run('S');
    EXPECT_EQ(none.status, -2);
    EXPECT_EQ(none.result, Dir_client::untouched);
    EXPECT_EQ(none.error, Dir_client::untouched);

    // Everything made above has been removed on both sides, so this shows that the server left
    // nothing behind, such as a half-made copy.
    EXPECT_EQ(walk(part), walk(reference));
    EXPECT_EQ(outside(), before);
}

TEST_F(Directory, NamesThatLeaveThePartitionReachNothing)
{
    ASSERT_EQ(server.started(), 0);
    // The neighbour's file really exists, so a name that got through would find something to open,
    // move or delete, and the tree comparison would notice.
    fs::create_directories(rig.sandbox() / "data/vendor/wyx/other/secret");
    std::ofstream(rig.sandbox() / "data/vendor/wyx/other/secret/key") << "mine";
    Dir_client c(server.gate("sst_l2_km"));
    ASSERT_TRUE(c.open());
    // With "x" present, "x/../.." starts with a real directory and would resolve if it ever
    // reached the file system.
    ASSERT_EQ(c.run('M', 0700, 1, 0, "x").result, 0);
    const std::string bad_names[] = {
        "",
        ".",
        "..",
        "../other",
        "../other/secret/key",
        "x/../..",
        "/data",
        "x//y",
        "x/",
        std::string("x\0y", 3),
        std::string(200, '/') + "..",
        std::string(230, 'a') + "/..x/../..",
        std::string(300, 'a'),
    };
    // Unlike outside(), this includes the client's own partition: a refused command must not
    // change anything there either.
    const auto whole = walk(rig.sandbox());
    for (const std::string &name : bad_names) {
        const auto n = static_cast<uint32_t>(name.size());
        // The name's length sits in a different argument for different commands. The two-name
        // commands get the bad name once in each position beside a good one: for ".." the data is
        // "..z" with lengths 2 and 1, then "x.." with 1 and 2.
        struct {
            uint32_t cmd, a0, a1, a2;
            std::string data;
        } runs[] = {
            {'F', n, 0, 0, name},       {'N', n, 0, 0, name},
            {'M', 0700, n, 0, name},    {'A', O_RDWR | O_CREAT, 0600, n, name},
            {'H', n, 1, 0, name + "z"}, {'H', 1, n, 0, "x" + name},
            {'I', n, 1, 0, name + "z"}, {'I', 1, n, 0, "x" + name},
        };
        for (const auto &r : runs) {
            const auto o = c.run(r.cmd, r.a0, r.a1, r.a2, r.data);
            // A refused name still counts as a command that ran, so the status is 0 and the
            // refusal shows in the result and error.
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(o.result, -1) << char(r.cmd) << " " << name;
            EXPECT_TRUE(o.error == EINVAL || o.error == ENAMETOOLONG) << o.error;
            EXPECT_EQ(walk(rig.sandbox()), whole) << char(r.cmd) << " " << name;
        }
        // The empty name is left out because 'O' accepts it as the partition's own directory.
        // Success is judged by the handle, since 'O' does not write the result word.
        if (!name.empty()) {
            c.run('O', n, 0, 0, name);
            EXPECT_EQ(c.handle_at_24(), 0u) << name;
        }
    }
}

// Two clients hold different partitions. One opens a file, the other tries to reach it by number,
// and then the owner closes its partition to show what becomes of the descriptor.
TEST_F(Directory, DescriptorsAreThePipesOwn)
{
    ASSERT_EQ(server.started(), 0);
    Dir_client mine(server.gate("sst_l2_km")), theirs(server.gate("other"));
    ASSERT_TRUE(mine.open());
    ASSERT_TRUE(theirs.open());
    const int32_t fd = theirs.open_file("secret", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(theirs.write(fd, "theirs"), 6);
    // The number the client got and the normal world's descriptor are separate values. The second
    // is read out of the server's own table, so that both can be tried from the wrong pipe.
    int real_fd = -1;
    server.with_storage([&](blockstore::Storage &s) {
        s.nodes.for_each([&](blockstore::partition_node &n) {
            if (n.entry->name_view() == "other")
                real_fd = *n.handles.file(fd);
        });
    });
    // Neither their number nor the normal world's own reaches their file.
    for (int32_t n : {fd, static_cast<int32_t>(real_fd), 63, 64, -1}) {
        // These commands take a descriptor as their first argument. This client has opened none,
        // so each number must give EBADF, even one that is valid on the other pipe.
        for (uint32_t cmd : {'B', 'C', 'D', 'E', 'G', 'J', 'K', 'L'}) {
            const auto o = mine.run(cmd, static_cast<uint32_t>(n), 4, 0, "evil");
            EXPECT_EQ(o.result, -1) << char(cmd) << n;
            EXPECT_EQ(o.error, EBADF) << char(cmd) << n;
        }
    }
    // No directory was opened on this pipe either. The last value has a zero low word, so its only
    // set bit travels in the high one.
    for (uint64_t h : {uint64_t{1}, uint64_t{0}, uint64_t{17}, uint64_t{1} << 32})
        EXPECT_EQ(mine.run('P', static_cast<uint32_t>(h), static_cast<uint32_t>(h >> 32), 1).error, EBADF);
    // Rewinds and reads the file again to prove that none of the attempts took effect; an 'E' that
    // got through, for instance, would have cut it to "thei".
    EXPECT_EQ(theirs.run('G', fd, 0, SEEK_SET).result, 0);
    EXPECT_EQ(theirs.read(fd, 6), "theirs");

    // Closing their partition closes their descriptors in the normal world.
    EXPECT_EQ(theirs.pipe().close().label, 0);
    // Asks the normal world directly, because an emptied table alone would not prove that the
    // descriptor behind it was closed.
    EXPECT_EQ(ZEVO_VFS_tell(real_fd), -1);
    ASSERT_TRUE(theirs.open());
    // Reopening does not bring old numbers back to life.
    EXPECT_EQ(theirs.run('B', fd, 6).error, EBADF);
}

TEST_F(Directory, LengthsAreBoundedByTheDataArea)
{
    ASSERT_EQ(server.started(), 0);
    Dir_client c(server.gate("sst_l2_km"));
    ASSERT_TRUE(c.open());
    const int32_t fd = c.open_file("f", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    namespace rec = blockstore::dir_record;
    const std::string full(rec::data_size, 'z');
    EXPECT_EQ(c.write(fd, full), static_cast<int32_t>(rec::data_size));
    EXPECT_EQ(c.run('C', fd, rec::data_size + 1).error, EINVAL);
    // As a signed number this length is -1, so a signed comparison against the limit would let it
    // pass.
    EXPECT_EQ(c.run('C', fd, 0xFFFFFFFF).error, EINVAL);
    // The full write left the position at the end of the file; without this rewind the full-size
    // read below would return 0.
    EXPECT_EQ(c.run('G', fd, 0, SEEK_SET).result, 0);
    EXPECT_EQ(c.run('B', fd, rec::data_size + 1).error, EINVAL);
    EXPECT_EQ(c.run('B', fd, rec::data_size).result, static_cast<int32_t>(rec::data_size));
    c.run('O', 0);
    const uint64_t h = c.handle_at_24();
    // One entry above the limit is refused outright instead of being lowered to the limit.
    EXPECT_EQ(c.run('P', static_cast<uint32_t>(h), 0, rec::dirents_max + 1).error, EINVAL);
    EXPECT_GE(c.run('P', static_cast<uint32_t>(h), 0, rec::dirents_max).result, 1);
    // Two names longer together than the data area.
    EXPECT_EQ(c.run('H', rec::data_size, 10, 0, "f").error, ENAMETOOLONG);
    // Each length alone fits the data area, but together they are one byte too long, so the sum
    // has to be checked.
    EXPECT_EQ(c.run('H', 1, rec::data_size, 0, "f").error, ENAMETOOLONG);
    EXPECT_EQ(c.run('F', 257, 0, 0, std::string(257, 'a')).error, ENAMETOOLONG);
}

}  // namespace
