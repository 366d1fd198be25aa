// Encrypted files through the storage server: the stored header and data as
// openssl reads them, reads and writes at any offset, truncation, the checks
// of an open, and copies and renames.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "casket/casket.h"
#include "casket_rig.h"
#include "outside_view.h"

namespace {

using casket_test::Bytes;
using casket_test::Casket_rig;
using casket_test::pattern;

constexpr uint32_t magic = 0x46434E45;

Bytes label()
{
    return Bytes(casket_test::test_label.begin(), casket_test::test_label.end());
}

casket_test::Outside_view outside(const Casket_rig &rig, const std::string &name)
{
    return casket_test::decrypt_outside(rig.stored(name), label(), Casket_rig::file_key());
}

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

class Files : public testing::Test {
protected:
    Casket_rig rig;
};

TEST_F(Files, HeaderAndDataDecryptOutsideTheLibrary)
{
    ASSERT_EQ(f_mkdir("a", 0700), 0);
    const Bytes data = pattern(1000);
    ASSERT_TRUE(casket_test::write_new("a/b", data));
    EXPECT_EQ(rig.stored("a/b").size(), 48u + data.size());
    const auto v = outside(rig, "a/b");
    EXPECT_EQ(v.magic, magic);
    EXPECT_EQ(v.version, 1u);
    EXPECT_EQ(v.name_hash, casket_test::sha256_outside(bytes_of("b")));
    EXPECT_EQ(v.data, data);
    const Bytes stored = rig.stored("a/b");
    EXPECT_NE(Bytes(stored.begin() + 48, stored.end()), data);
    // The prefix "/L2/" names the same file.
    EXPECT_EQ(casket_test::read_all("/L2/a/b"), data);
}

// One step of the random-access table: a write of len bytes at off, or a
// truncation to len (off < 0); the model is what the file must hold.
struct Step {
    int off;
    int len;
};

void apply(Bytes &model, const Step &s, uint8_t seed)
{
    if (s.off < 0) {
        model.resize(static_cast<size_t>(s.len), 0);
        return;
    }
    const size_t end = static_cast<size_t>(s.off + s.len);
    if (model.size() < end)
        model.resize(end, 0);
    const Bytes data = pattern(static_cast<size_t>(s.len), seed);
    std::copy(data.begin(), data.end(), model.begin() + s.off);
}

TEST_F(Files, RandomAccessAcrossBlockAndChunkBoundaries)
{
    const Step steps[] = {
        {0, 10},         // from the start
        {5, 20},         // across the first 16-byte block
        {100, 10},       // beyond the end: a gap of zeros
        {17, 1},         // one byte inside a block
        {32760, 20},     // across the first 32 KiB chunk
        {70000, 40000},  // a gap, then data over several chunks
        {-1, 50000},     // truncated down
        {-1, 120000},    // truncated up: zeros
        {119990, 20},    // across the old end
        {130000, 0},     // no data: the gap alone
        {3, 65536},      // two whole chunks, misaligned
    };
    const int fd = f_open("table", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    Bytes model;
    uint8_t seed = 1;
    for (const Step &s : steps) {
        SCOPED_TRACE("step " + std::to_string(s.off) + " " + std::to_string(s.len));
        apply(model, s, seed);
        if (s.off < 0) {
            ASSERT_EQ(f_truncate(fd, s.len), 0);
        } else {
            ASSERT_EQ(f_lseek(fd, s.off, 0), s.off);
            Bytes data = pattern(static_cast<size_t>(s.len), seed);
            data.reserve(1);  // a buffer also for no data
            ASSERT_EQ(f_write(fd, data.data(), s.len), s.len);
        }
        ++seed;
        ASSERT_EQ(f_size(fd), static_cast<int>(model.size()));
        // Reads that start inside blocks and chunks.
        for (const int at : {0, 7, 16, 31, 32767, 32768, 69999}) {
            if (at >= static_cast<int>(model.size()))
                continue;
            Bytes got(100);
            ASSERT_EQ(f_lseek(fd, at, 0), at);
            const int n = f_read(fd, got.data(), 100);
            ASSERT_EQ(n, std::min(100, static_cast<int>(model.size()) - at));
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, model.begin() + at)) << "at " << at;
        }
    }
    ASSERT_EQ(f_close(fd), 0);
    EXPECT_EQ(casket_test::read_all("table"), model);
    EXPECT_EQ(outside(rig, "table").data, model);
}

TEST_F(Files, PositionsAndTheirRefusals)
{
    const int fd = f_open("pos", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(f_eof(fd), 1);  // an empty file is at its end
    const Bytes data = pattern(40);
    ASSERT_EQ(f_write(fd, data.data(), 40), 40);
    EXPECT_EQ(f_tell(fd), 40);
    EXPECT_EQ(f_lseek(fd, -10, 1), 30);
    EXPECT_EQ(f_lseek(fd, -5, 2), 35);
    EXPECT_EQ(f_move(fd, 12), 12);
    EXPECT_EQ(f_eof(fd), 0);
    struct Refused {
        int offset, whence, error;
    };
    for (const Refused &r : {Refused{-1, 0, ESPIPE}, Refused{-13, 1, ESPIPE}, Refused{-41, 2, ESPIPE},
                             Refused{0, 3, EINVAL}, Refused{0, 4, EINVAL}}) {
        f_clearerr();
        EXPECT_EQ(f_lseek(fd, r.offset, r.whence), -1) << r.offset << " " << r.whence;
        EXPECT_EQ(f_error(), r.error);
        EXPECT_EQ(f_tell(fd), 12);  // the position stays
    }
    // Growing keeps the position; a negative length is refused.
    ASSERT_EQ(f_truncate(fd, 100), 0);
    EXPECT_EQ(f_tell(fd), 12);
    EXPECT_EQ(f_truncate(fd, -1), -1);
    EXPECT_EQ(f_truncate(fd, -48), -1);
    EXPECT_EQ(f_error(), EINVAL);
    EXPECT_EQ(f_size(fd), 100);
    // f_cut ends the file at the position.
    ASSERT_EQ(f_cut(fd), 0);
    EXPECT_EQ(f_size(fd), 12);
    ASSERT_EQ(f_close(fd), 0);
    EXPECT_EQ(rig.stored("pos").size(), 48u + 12u);

    for (const int unknown : {-1, 999}) {
        f_clearerr();
        EXPECT_EQ(f_tell(unknown), -1);
        EXPECT_EQ(f_error(), EINVAL);
        EXPECT_EQ(f_move(unknown, 0), -1);
        EXPECT_EQ(f_error(), EBADF);
        EXPECT_EQ(f_close(unknown), -1);
        EXPECT_EQ(f_error(), EINVAL);
    }
}

TEST_F(Files, AnOpenChecksTheHeaderBeforeItChangesAnything)
{
    const Bytes data = pattern(300);
    ASSERT_TRUE(casket_test::write_new("kept", data));
    const Bytes stored = rig.stored("kept");

    // An exclusive create of an existing file, with or without truncation.
    for (const int flags : {O_RDWR | O_CREAT | O_EXCL, O_RDWR | O_CREAT | O_EXCL | O_TRUNC}) {
        f_clearerr();
        EXPECT_EQ(f_open("kept", flags), -1);
        EXPECT_EQ(f_error(), EEXIST);
        EXPECT_EQ(rig.stored("kept"), stored);
    }
    // A file under a name its header was not made for, truncating or not.
    rig.store("moved", stored);
    for (const int flags : {O_RDONLY, O_RDWR | O_TRUNC, O_RDWR | O_CREAT | O_TRUNC}) {
        f_clearerr();
        EXPECT_EQ(f_open("moved", flags), -1);
        EXPECT_EQ(f_error(), EBADF);
        EXPECT_EQ(rig.stored("moved"), stored);
    }
    // Files that are no encrypted files.
    for (const Bytes &junk : {Bytes{}, Bytes(47, 1), Bytes(48, 0), pattern(100)}) {
        rig.store("junk", junk);
        f_clearerr();
        EXPECT_EQ(f_open("junk", O_RDWR | O_CREAT | O_TRUNC), -1) << junk.size();
        EXPECT_EQ(f_error(), EBADF);
        EXPECT_EQ(rig.stored("junk"), junk);
    }
    // A missing file without create.
    f_clearerr();
    EXPECT_EQ(f_open("missing", O_RDONLY), -1);
    EXPECT_EQ(f_error(), ENOENT);
    EXPECT_EQ(f_open(nullptr, O_RDONLY), -1);
    EXPECT_EQ(f_error(), EINVAL);
}

TEST_F(Files, AnExclusiveCreateMakesANewFileWithNothingLeftAround)
{
    const int fd = f_open("fresh", O_RDWR | O_CREAT | O_EXCL);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(f_close(fd), 0);
    EXPECT_EQ(rig.stored("fresh").size(), 48u);
    EXPECT_EQ(rig.listing(), std::vector<std::string>{"fresh"});
}

TEST_F(Files, ATruncatingOpenGivesTheFileAFreshNonce)
{
    ASSERT_TRUE(casket_test::write_new("rewritten", pattern(500, 1)));
    const auto before = outside(rig, "rewritten");
    const int fd = f_open("rewritten", O_RDWR | O_CREAT | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(f_size(fd), 0);
    const Bytes data = pattern(500, 2);
    ASSERT_EQ(f_write(fd, data.data(), 500), 500);
    ASSERT_EQ(f_close(fd), 0);
    const auto after = outside(rig, "rewritten");
    EXPECT_NE(after.nonce, before.nonce);
    EXPECT_EQ(after.name_hash, before.name_hash);
    EXPECT_EQ(after.data, data);
}

TEST_F(Files, ATruncatingOpenOfAFileOpenAlreadyKeepsItsNonce)
{
    ASSERT_TRUE(casket_test::write_new("shared", pattern(100, 1)));
    const auto before = outside(rig, "shared");
    const int reader = f_open("shared", O_RDONLY);
    ASSERT_GE(reader, 0);
    const int writer = f_open("shared", O_RDWR | O_TRUNC);
    ASSERT_GE(writer, 0);
    const Bytes data = pattern(64, 3);
    ASSERT_EQ(f_write(writer, data.data(), 64), 64);
    Bytes got(64);
    EXPECT_EQ(f_read(reader, got.data(), 64), 64);
    EXPECT_EQ(got, data);  // the reader's nonce still fits the data
    EXPECT_EQ(f_close(writer), 0);
    EXPECT_EQ(f_close(reader), 0);
    EXPECT_EQ(outside(rig, "shared").nonce, before.nonce);
}

TEST_F(Files, AppendWritesAtTheEnd)
{
    ASSERT_TRUE(casket_test::write_new("log", bytes_of("first ")));
    const int fd = f_open("log", O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(f_is_append(fd), 1);
    ASSERT_EQ(f_write(fd, reinterpret_cast<const uint8_t *>("second"), 6), 6);
    ASSERT_EQ(f_close(fd), 0);
    EXPECT_EQ(casket_test::read_all("log"), bytes_of("first second"));
    EXPECT_EQ(f_is_append(12345), -1);
}

TEST_F(Files, ACopyIsEncryptedAgainUnderANonceOfItsOwn)
{
    const Bytes data = pattern(70000);
    ASSERT_TRUE(casket_test::write_new("original", data));
    ASSERT_EQ(f_copy("original", "/L2/copy"), 0);
    const auto a = outside(rig, "original"), b = outside(rig, "copy");
    EXPECT_NE(a.nonce, b.nonce);
    EXPECT_EQ(b.name_hash, casket_test::sha256_outside(bytes_of("copy")));
    EXPECT_EQ(b.data, data);
    EXPECT_EQ(casket_test::read_all("copy"), data);
    // Onto itself, also through the prefix: refused, nothing changes.
    const Bytes stored = rig.stored("original");
    for (const char *self : {"original", "/L2/original"}) {
        f_clearerr();
        EXPECT_EQ(f_copy(self, "original"), -1);
        EXPECT_EQ(f_error(), EINVAL);
    }
    EXPECT_EQ(rig.stored("original"), stored);
    // A source that is no encrypted file gives no copy.
    rig.store("plain", pattern(100));
    EXPECT_EQ(f_copy("plain", "plain_copy"), -1);
    EXPECT_EQ(f_copy(nullptr, "x"), -1);
    EXPECT_EQ(rig.listing(), (std::vector<std::string>{"copy", "original", "plain"}));
}

TEST_F(Files, ARenameGivesTheFileAHeaderForItsNewName)
{
    const Bytes data = pattern(5000);
    ASSERT_TRUE(casket_test::write_new("old", data));
    const auto before = outside(rig, "old");
    ASSERT_EQ(f_rename("old", "/L2/new"), 0);
    const auto after = outside(rig, "new");
    EXPECT_EQ(after.name_hash, casket_test::sha256_outside(bytes_of("new")));
    EXPECT_EQ(after.nonce, before.nonce);
    EXPECT_EQ(casket_test::read_all("new"), data);
    EXPECT_EQ(rig.listing(), std::vector<std::string>{"new"});

    // Onto its own name: refused, nothing changes.
    EXPECT_EQ(f_rename("new", "/L2/new"), -1);
    EXPECT_EQ(f_error(), EINVAL);
    // Into a directory under the same last name, and a directory itself.
    ASSERT_EQ(f_mkdir("d", 0700), 0);
    ASSERT_EQ(f_rename("new", "d/new"), 0);
    EXPECT_EQ(casket_test::read_all("d/new"), data);
    ASSERT_EQ(f_rename("d", "e"), 0);
    EXPECT_EQ(casket_test::read_all("e/new"), data);
    // A file that is no encrypted file is not renamed.
    rig.store("plain", pattern(10));
    EXPECT_EQ(f_rename("plain", "other"), -1);
    EXPECT_EQ(f_error(), EBADF);
    EXPECT_EQ(rig.listing(), (std::vector<std::string>{"e", "plain"}));
}

TEST_F(Files, ARenameOfAnOpenFileKeepsItsDescriptor)
{
    ASSERT_TRUE(casket_test::write_new("open", pattern(100)));
    const int fd = f_open("open", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(f_rename("open", "renamed"), 0);
    const Bytes more = pattern(10, 9);
    ASSERT_EQ(f_lseek(fd, 0, 2), 100);
    ASSERT_EQ(f_write(fd, more.data(), 10), 10);
    ASSERT_EQ(f_close(fd), 0);
    Bytes want = pattern(100);
    want.insert(want.end(), more.begin(), more.end());
    EXPECT_EQ(casket_test::read_all("renamed"), want);
}

TEST_F(Files, TheHeaderKeyComesFromTheDevicesLabel)
{
    ASSERT_TRUE(casket_test::write_new("labelled", pattern(20)));
    // Another label: the header does not decrypt to a file's.
    rig.set_label(Bytes{'o', 't', 'h', 'e', 'r', '-', '7'});
    f_clearerr();
    EXPECT_EQ(f_open("labelled", O_RDONLY), -1);
    EXPECT_EQ(f_error(), EBADF);
    // A label that is not 7 bytes long is no label: nothing is made.
    for (const Bytes &bad : {Bytes{}, Bytes(6, 'l'), Bytes(8, 'l')}) {
        rig.set_label(bad);
        EXPECT_EQ(f_open("new", O_RDWR | O_CREAT), -1) << bad.size();
        EXPECT_EQ(rig.listing(), std::vector<std::string>{"labelled"});
    }
    rig.set_label(label());
    EXPECT_EQ(casket_test::read_all("labelled"), pattern(20));
}

TEST_F(Files, NameCallsRefuseNullAndEmptyPaths)
{
    using Call = int (*)(const char *);
    for (const Call call : {Call{f_unlink}, Call{f_rmdir}}) {
        for (const char *bad : {static_cast<const char *>(nullptr), ""}) {
            f_clearerr();
            EXPECT_EQ(call(bad), -1);
            EXPECT_EQ(f_error(), EINVAL);
        }
    }
    EXPECT_EQ(f_mkdir(nullptr, 0700), -1);
    EXPECT_EQ(f_opendir(""), -1);
    EXPECT_EQ(f_exist(nullptr), -1);
    EXPECT_EQ(f_stat("x", nullptr), -1);

    ASSERT_TRUE(casket_test::write_new("here", pattern(3)));
    EXPECT_EQ(f_exist("here"), 1);
    EXPECT_EQ(f_exist("/L2/here"), 1);  // the same file f_open of that path opens
    EXPECT_EQ(f_exist("gone"), 0);
    EXPECT_EQ(f_unlink("/L2/here"), 0);
    EXPECT_EQ(f_exist("here"), 0);
}

// Long writes at once from several threads: one has the library's worker,
// the others encrypt for themselves; every file holds its own data.
TEST_F(Files, LongWritesFromSeveralThreadsAtOnce)
{
    constexpr int writers = 3;
    std::vector<Bytes> data;
    for (int i = 0; i < writers; ++i)
        data.push_back(pattern(200000, static_cast<uint8_t>(i + 1)));
    std::vector<std::thread> threads;
    bool written[writers] = {};
    for (int i = 0; i < writers; ++i)
        threads.emplace_back(
            [&, i] { written[i] = casket_test::write_new(("w" + std::to_string(i)).c_str(), data[i]); });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < writers; ++i) {
        const std::string name = "w" + std::to_string(i);
        EXPECT_TRUE(written[i]) << name;
        EXPECT_EQ(casket_test::read_all(name.c_str()), data[i]) << name;
        EXPECT_EQ(outside(rig, name).data, data[i]) << name;
    }
}

}  // namespace
