// The file library over a storage that answers badly: short counts, counts
// larger than asked, a descriptor given out twice, positions inside the
// header, and power cuts at every call of a create, a write, a rewrite, a
// rename and a copy, each followed by a reboot. The files are read with
// openssl as well.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "casket/casket.h"
#include "casket/header_label.h"
#include "fake_storage.h"
#include "open_files.h"
#include "os_random_monitor.h"
#include "outside/rom_namespace.h"
#include "outside/server_thread.h"
#include "outside_view.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// World writes these bytes into the label file that the library reads through "rom", and
// outside_data hands the same bytes to the outside decryption. The two views of a file can agree
// only while both take the label from here.
const Bytes label{'h', 'o', 's', 't', 'i', 'l', 'e'};

// The process around the library: random words, the label in "rom" and a
// "sst_client" capability; the library bound to it.
class World {
public:
    // The function-local static makes the constructor run once, at the first call, so the library
    // is bound a single time for the whole process and the tests share that binding.
    static World &instance()
    {
        static World w;
        return w;
    }
    ~World() { fs::remove_all(rom_dir_); }

private:
    // The order matters: the kernel stands before the capability calls, and both "rom" and
    // "sst_client" are set before f_init_fs binds the library. A reset gives that call a fresh
    // storage.
    World()
    {
        plat::set_local_kernel(&kernel_);
        char tmpl[] = "/tmp/casket_rom_XXXXXX";
        rom_dir_ = ::mkdtemp(tmpl);
        // The temporary stream closes at the end of this statement, so the label is on disk before
        // the namespace is built over the directory.
        std::ofstream(rom_dir_ / casket::header_label_file, std::ios::binary)
            .write(reinterpret_cast<const char *>(label.data()), static_cast<std::streamsize>(label.size()));
        rom_ = std::make_unique<outside::Rom_namespace>(rom_dir_);
        plat::env_set_cap("rom", rom_thread_.add(rom_.get()));
        const plat::Cap client = plat::cap_alloc();
        plat::factory_create_gate(plat::env().factory(), client);
        plat::env_set_cap("sst_client", client);
        fake_storage::reset();
        EXPECT_EQ(f_init_fs(nullptr), 0);
    }
    vktest::Os_random_monitor kernel_;
    fs::path rom_dir_;
    std::unique_ptr<outside::Rom_namespace> rom_;
    // Declared after rom_, so that destruction, which runs in reverse order, ends the thread
    // before the namespace it holds a plain pointer to.
    outside::Server_thread rom_thread_;
};

// Repeatable bytes in which misplaced data shows. The step of 151 is odd, so 256 bytes in a row
// hold 256 different values, and the shift term moves the sequence on every 512 bytes: with seed
// 1, byte 0 is 1 and byte 512 is 2. Patterns of seeds 1 and 2 differ at every position.
Bytes pattern(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 151 + seed + (i >> 9));
    return b;
}

// Reads the storage's directory directly, past the library. A file that cannot be opened gives
// empty bytes, not an error.
Bytes stored(const std::string &name)
{
    std::ifstream in(fake_storage::dir() / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes outside_data(const std::string &name)
{
    return casket_test::decrypt_outside(stored(name), label, fake_storage::file_key()).data;
}

// A file's data through the library; none when it does not open.
std::optional<Bytes> contents(const char *path)
{
    const int fd = f_open(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    // f_size answers -1 on failure; the clamp keeps that from becoming a huge unsigned length.
    Bytes data(static_cast<size_t>(std::max(f_size(fd), 0)));
    const int n = data.empty() ? 0 : f_read(fd, data.data(), static_cast<int>(data.size()));
    f_close(fd);
    // A read that gives fewer bytes than the size counts as no data, which held_at then reports as
    // damaged.
    if (n != static_cast<int>(data.size()))
        return std::nullopt;
    return data;
}

// Creates the file or replaces its content, since O_TRUNC empties an existing one. The close
// stands first in the return expression, so it runs even after a failed or short write.
bool make(const char *path, const Bytes &data)
{
    const int fd = f_open(path, O_RDWR | O_CREAT | O_TRUNC);
    const bool ok =
        fd >= 0 && f_write(fd, data.data(), static_cast<int>(data.size())) == static_cast<int>(data.size());
    return f_close(fd) == 0 && ok;
}

// The library forgets what a reboot ends.
void forget_descriptors()
{
    // Asking find first limits f_close to descriptors the library has a record of, here among 0 to
    // 63.
    for (int fd = 0; fd < 64; ++fd)
        if (casket::open_files::find(fd))
            f_close(fd);
}

class Hostile : public testing::Test {
protected:
    // The library must be bound before anything else. Descriptors left open are then closed ahead
    // of the storage reset, and the error word is cleared last, so that nothing those calls leave
    // in it reaches the test.
    Hostile()
    {
        World::instance();
        forget_descriptors();
        fake_storage::reset();
        f_clearerr();
    }
    ~Hostile() override
    {
        // Faults go first, so that the closes that follow meet a storage that answers normally.
        fake_storage::faults() = {};
        forget_descriptors();
    }
};

TEST_F(Hostile, AShortWriteEndsTheCallWithoutShiftingData)
{
    const Bytes data = pattern(70000);
    const int fd = f_open("f", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    fake_storage::faults().short_count = 1000;
    // The storage takes 1000 bytes of the first piece. Going on with the next piece would put it
    // at the wrong place, so the call ends there and the caller resumes at data + 1000, where
    // f_tell says the file stands.
    ASSERT_EQ(f_write(fd, data.data(), 70000), 1000);
    fake_storage::faults().short_count.reset();
    EXPECT_EQ(f_tell(fd), 1000);
    ASSERT_EQ(f_write(fd, data.data() + 1000, 69000), 69000);
    ASSERT_EQ(f_close(fd), 0);
    EXPECT_EQ(contents("f"), data);
    EXPECT_EQ(outside_data("f"), data);
}

TEST_F(Hostile, AShortGapFillWritesNoData)
{
    const int fd = f_open("gap", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(f_lseek(fd, 10000, 0), 10000);
    fake_storage::faults().short_count = 100;
    const Bytes data = pattern(10);
    // The file is empty and the position is 10000, so zeros have to be written before the data.
    // The storage takes only 100 of them: the size becomes 100, and none of the ten data bytes may
    // be stored.
    EXPECT_EQ(f_write(fd, data.data(), 10), -1);
    EXPECT_EQ(f_error(), EIO);
    EXPECT_EQ(f_size(fd), 100);
    fake_storage::faults().short_count.reset();
    // Seeks again, so the retry does not depend on where the failed call left the position. It has
    // to complete the zeros up to byte 9999 before the data goes in.
    ASSERT_EQ(f_lseek(fd, 10000, 0), 10000);
    ASSERT_EQ(f_write(fd, data.data(), 10), 10);
    ASSERT_EQ(f_close(fd), 0);
    Bytes want(10000, 0);
    want.insert(want.end(), data.begin(), data.end());
    EXPECT_EQ(contents("gap"), want);
    EXPECT_EQ(outside_data("gap"), want);
}

TEST_F(Hostile, AShortReadGivesWhatArrivedDecryptedForItsPlace)
{
    const Bytes data = pattern(300);
    ASSERT_TRUE(make("r", data));
    const int fd = f_open("r", O_RDONLY);
    ASSERT_GE(fd, 0);
    // 21 is no multiple of 16, so decryption has to start inside a cipher block. The second read
    // starts at 21 + 7 = 28, again inside one, which shows that the position moved by the bytes
    // that arrived and not by the 100 asked for.
    ASSERT_EQ(f_lseek(fd, 21, 0), 21);
    fake_storage::faults().short_count = 7;
    Bytes got(100);
    ASSERT_EQ(f_read(fd, got.data(), 100), 7);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 7, data.begin() + 21));
    ASSERT_EQ(f_read(fd, got.data(), 100), 7);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 7, data.begin() + 28));
    fake_storage::faults().short_count.reset();
    EXPECT_EQ(f_close(fd), 0);
}

TEST_F(Hostile, CountsLargerThanAskedAreNeverTakenBeyondTheAsk)
{
    const Bytes data = pattern(64);
    ASSERT_TRUE(make("big", data));
    const int fd = f_open("big", O_RDWR);
    ASSERT_GE(fd, 0);
    fake_storage::faults().count_bonus = 50;
    Bytes got(10 + 50, 0xEE);  // guard bytes after the ten asked for
    // An answer 50 too high would claim 60 bytes for a request of ten. The result must stay 10,
    // and the guard bytes must keep 0xEE.
    EXPECT_EQ(f_read(fd, got.data(), 10), 10);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, data.begin()));
    EXPECT_EQ(Bytes(got.begin() + 10, got.end()), Bytes(50, 0xEE));
    EXPECT_EQ(f_write(fd, data.data(), 5), 5);
    // With nothing asked for, the bonus alone would make the result 50.
    EXPECT_EQ(fc_write_ch(fd, 0, 0), 0);
    EXPECT_EQ(f_readdir(1, 3, nullptr), 3);
    fake_storage::faults().count_bonus = 0;
    EXPECT_EQ(f_close(fd), 0);
    Bytes want = data;
    // The write landed at 10, right after the ten bytes read, so bytes 10 to 14 hold the first
    // five of the pattern.
    std::copy(data.begin(), data.begin() + 5, want.begin() + 10);
    EXPECT_EQ(contents("big"), want);
}

TEST_F(Hostile, ADescriptorGivenOutTwiceIsRefused)
{
    ASSERT_TRUE(make("a", pattern(100, 1)));
    ASSERT_TRUE(make("b", pattern(100, 2)));
    const int a = f_open("a", O_RDONLY);
    ASSERT_GE(a, 0);
    fake_storage::faults().repeat_descriptor = true;
    // The storage answers with the number that "a" already has. Accepting it would replace the
    // record of "a", and its reads would then be decrypted with the nonce of "b".
    EXPECT_EQ(f_open("b", O_RDONLY), -1);
    EXPECT_EQ(f_error(), EIO);
    // The file open before keeps its record and its nonce.
    Bytes got(100);
    ASSERT_EQ(f_read(a, got.data(), 100), 100);
    EXPECT_EQ(got, pattern(100, 1));
    EXPECT_EQ(f_close(a), 0);
}

TEST_F(Hostile, APositionInsideTheHeaderIsRefused)
{
    ASSERT_TRUE(make("h", pattern(100)));
    const Bytes before = stored("h");
    const int fd = f_open("h", O_RDWR);
    ASSERT_GE(fd, 0);
    // The library counts positions from the first data byte, behind the header, so a storage
    // position of 10 has no valid counterpart. Each call that needs the position must fail,
    // including the seek relative to it, and the refused write must leave the stored bytes as they
    // were.
    fake_storage::faults().position_answer = 10;
    EXPECT_EQ(f_tell(fd), -1);
    EXPECT_EQ(f_error(), EBADF);
    EXPECT_EQ(f_size(fd), -1);
    const Bytes data = pattern(20, 9);
    Bytes buf(20);
    EXPECT_EQ(f_write(fd, data.data(), 20), -1);
    EXPECT_EQ(f_read(fd, buf.data(), 20), -1);
    EXPECT_EQ(f_lseek(fd, 0, 1), -1);
    fake_storage::faults().position_answer.reset();
    EXPECT_EQ(f_close(fd), 0);
    EXPECT_EQ(stored("h"), before);
}

TEST_F(Hostile, OnlyAllowedFlagsAndModesReachTheStorage)
{
    const int unusual = O_DIRECTORY | O_NOFOLLOW | O_SYNC | O_NONBLOCK | 0x10000000;
    const int fd = f_open_with_mode("m", O_RDWR | O_CREAT | unusual, 07777);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(f_close(fd), 0);
    const int allowed = O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND;
    for (const auto &o : fake_storage::opens()) {
        EXPECT_EQ(o.flags & ~allowed, 0) << std::hex << o.flags;
        // Of the 07777 asked for, at most read and write for owner and group may arrive.
        EXPECT_EQ(o.mode & ~0660, 0) << std::oct << o.mode;
    }
    ASSERT_EQ(f_mkdir("d", 07777), 0);
    struct stat st {};
    ASSERT_EQ(::stat((fake_storage::dir() / "d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777 & ~0700, 0u);
}

// What a name holds after a reboot: nothing, or data the library reads.
enum class Held { nothing, data, damaged };
// data is filled only for Held::data, where it may still be empty: an empty file that opens is not
// the same as no file.
struct Outcome {
    Held held;
    Bytes data;
};

// Existence is asked of the directory, not of the library, so a file that is there but no longer
// opens shows as damaged instead of missing.
Outcome held_at(const char *path)
{
    if (!fs::exists(fake_storage::dir() / path))
        return {Held::nothing, {}};
    const auto data = contents(path);
    return data ? Outcome{Held::data, *data} : Outcome{Held::damaged, {}};
}

// Runs op with the power lost after each number of storage calls in turn,
// reboots, and hands what the names hold to check.
void at_every_cut(const std::function<void()> &before, const std::function<void()> &op,
                  const std::function<void(unsigned)> &check)
{
    fake_storage::reset();
    before();
    // A first run without a fault measures how many storage calls op makes; those of before() are
    // left out.
    const unsigned start = fake_storage::calls();
    op();
    const unsigned total = fake_storage::calls() - start;
    forget_descriptors();
    // Both ends are included: 0 lets none of op's calls through, and total lets it finish. An op
    // of five calls is run six times.
    for (unsigned cut = 0; cut <= total; ++cut) {
        SCOPED_TRACE("power lost after " + std::to_string(cut) + " of " + std::to_string(total) + " calls");
        fake_storage::reset();
        before();
        // Set only after before() has built its files, so each round starts from whole ones.
        fake_storage::faults().power_after = cut;
        op();
        // Power comes back before the descriptors are closed and before check reads the files.
        fake_storage::reboot();
        forget_descriptors();
        check(cut);
    }
}

TEST_F(Hostile, APowerCutDuringACreate)
{
    at_every_cut([] {}, [] { f_close(f_open("new", O_RDWR | O_CREAT)); },
                 [](unsigned) {
                     const Outcome o = held_at("new");
                     EXPECT_NE(o.held, Held::damaged);
                     if (o.held == Held::data) {
                         EXPECT_TRUE(o.data.empty());
                     }
                     // Whatever happened, a create now works.
                     EXPECT_TRUE(make("new", pattern(3)));
                 });
}

TEST_F(Hostile, APowerCutDuringAWrite)
{
    // Opened without O_TRUNC, the file is overwritten in place and keeps its size. 100000 bytes
    // make three chunks of 32768 and one of 1696. A cut between chunks may leave a mix of old and
    // new, but a mix within one chunk fails.
    const Bytes old_data = pattern(100000, 1), new_data = pattern(100000, 2);
    at_every_cut([&] { ASSERT_TRUE(make("w", old_data)); },
                 [&] {
                     const int fd = f_open("w", O_RDWR);
                     f_write(fd, new_data.data(), static_cast<int>(new_data.size()));
                     f_close(fd);
                 },
                 [&](unsigned) {
                     const Outcome o = held_at("w");
                     ASSERT_EQ(o.held, Held::data);
                     ASSERT_EQ(o.data.size(), old_data.size());
                     // Each chunk holds the new data or the old.
                     for (size_t at = 0; at < o.data.size(); at += 32768) {
                         const size_t end = std::min(o.data.size(), at + 32768);
                         const bool is_new =
                             std::equal(o.data.begin() + at, o.data.begin() + end, new_data.begin() + at);
                         const bool is_old =
                             std::equal(o.data.begin() + at, o.data.begin() + end, old_data.begin() + at);
                         EXPECT_TRUE(is_new || is_old) << "chunk at " << at;
                     }
                 });
}

TEST_F(Hostile, APowerCutDuringARewrite)
{
    const Bytes old_data = pattern(1000, 1), new_data = pattern(1000, 2);
    at_every_cut([&] { ASSERT_TRUE(make("rw", old_data)); }, [&] { make("rw", new_data); },
                 [&](unsigned) {
                     const Outcome o = held_at("rw");
                     ASSERT_EQ(o.held, Held::data);
                     // make truncates before it writes, so a cut between the two leaves a readable
                     // empty file. The 1000 bytes fit in one chunk, so a partial result is not
                     // accepted.
                     EXPECT_TRUE(o.data == old_data || o.data == new_data || o.data.empty());
                 });
}

TEST_F(Hostile, APowerCutDuringARename)
{
    const Bytes data = pattern(5000);
    at_every_cut([&] { ASSERT_TRUE(make("from", data)); }, [] { f_rename("from", "to"); },
                 [&](unsigned) {
                     const Outcome from = held_at("from"), to = held_at("to");
                     EXPECT_NE(from.held, Held::damaged);
                     EXPECT_NE(to.held, Held::damaged);
                     // Both names may hold the file at once, but at least one must, and each that
                     // exists must open with all 5000 bytes.
                     EXPECT_TRUE(from.held == Held::data || to.held == Held::data);
                     if (from.held == Held::data) {
                         EXPECT_EQ(from.data, data);
                     }
                     if (to.held == Held::data) {
                         EXPECT_EQ(to.data, data);
                     }
                 });
}

TEST_F(Hostile, APowerCutDuringACopy)
{
    const Bytes data = pattern(50000), old_copy = pattern(20, 7);
    at_every_cut(
        [&] {
            ASSERT_TRUE(make("src", data));
            ASSERT_TRUE(make("dst", old_copy));
        },
        [] { f_copy("src", "dst"); },
        [&](unsigned) {
            EXPECT_EQ(contents("src"), data);
            const Outcome o = held_at("dst");
            ASSERT_EQ(o.held, Held::data);
            // Stricter than the rewrite: an empty or partly copied "dst" fails. The old copy has
            // to stay whole until the new one is complete.
            EXPECT_TRUE(o.data == old_copy || o.data == data);
        });
}

}  // namespace
