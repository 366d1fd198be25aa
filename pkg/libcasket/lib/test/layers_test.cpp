// The export layers: the stream layer's mode strings and counts, the
// platform-named families, and the error words the POSIX-like family
// leaves in errno.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "casket/casket.h"
#include "casket_rig.h"

namespace {

using casket_test::Bytes;
using casket_test::Casket_rig;

// Googletest builds a new fixture for each test, so each has a rig of its own.
class Layers : public testing::Test {
protected:
    Casket_rig rig;
};

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// What a mode string allows on an existing file "f" of 6 bytes: whether it
// opens, reads, writes, and what the file then holds.
struct Mode_case {
    const char *mode;
    // reads and writes are checked only where opens is true; a refused mode ends its round early.
    bool opens, reads, writes;
    const char *after;  // the content after writing "XY" at the start (when it writes)
};

TEST_F(Layers, ModeStrings)
{
    const Mode_case cases[] = {
        {"r", true, true, false, "abcdef"},   {"rb", true, true, false, "abcdef"},
        {"r+", true, true, true, "XYcdef"},   {"rb+", true, true, true, "XYcdef"},
        {"w", true, false, true, "XY"},       {"w+", true, true, true, "XY"},
        {"a", true, false, true, "abcdefXY"}, {"a+", true, true, true, "abcdefXY"},
        {"x", false, false, false, "abcdef"}, {"", false, false, false, "abcdef"},
    };
    for (const Mode_case &c : cases) {
        SCOPED_TRACE(c.mode);
        // Written anew each round, because the previous mode may have emptied or changed the file.
        ASSERT_TRUE(casket_test::write_new("f", bytes_of("abcdef")));
        errno = 0;
        int *h = f_fopen("f", c.mode);
        ASSERT_EQ(h != nullptr, c.opens);
        if (h == nullptr) {
            EXPECT_EQ(errno, EINVAL);
            continue;
        }
        char one = 0;
        // "w+" has just emptied the file, so a permitted read gives 0 bytes there. Only a negative
        // result means that reading is refused.
        EXPECT_EQ(f_fread(&one, 1, 1, h) >= 0, c.reads);
        // Goes back over the byte just read; without this "r+" would leave "aXYdef". The append
        // modes still write at the end, hence "abcdefXY".
        f_fseek(h, 0, 0);
        EXPECT_EQ(f_fwrite("XY", 1, 2, h) == 2, c.writes);
        EXPECT_EQ(f_fclose(h), 0);
        EXPECT_EQ(casket_test::read_all("f"), bytes_of(c.after));
    }
    errno = 0;
    EXPECT_EQ(f_fopen("missing", "r"), nullptr);
    EXPECT_EQ(errno, ENOENT);  // a failed open gives no holder
    EXPECT_EQ(f_fopen(nullptr, "r"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(f_fopen("f", nullptr), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(Layers, StreamCountsAreBytes)
{
    int *h = f_fopen("s", "w+");
    ASSERT_NE(h, nullptr);
    // 9 + 9 + 3 bytes; the terminating zero is not written.
    EXPECT_EQ(f_fputs("line one\nline two\nend", h), 21);
    EXPECT_EQ(f_ftell(h), 21);
    EXPECT_EQ(f_fseek(h, 0, 0), 0);
    char buf[32] = {};
    EXPECT_EQ(f_fread(buf, 4, 3, h), 12);  // bytes, not items
    EXPECT_EQ(std::string(buf, 12), "line one\nlin");
    EXPECT_EQ(f_fseek(h, 0, 0), 0);
    // A buffer of one byte has room for the terminator only, so the call gives null and must not
    // consume anything.
    EXPECT_EQ(f_fgets(buf, 1, h), nullptr);  // no room for a byte
    EXPECT_EQ(f_ftell(h), 0);
    EXPECT_STREQ(f_fgets(buf, sizeof buf, h), "line one\n");
    // Four characters and the terminator fill the five bytes. The rest of the line, " two\n",
    // stays for the next call.
    EXPECT_STREQ(f_fgets(buf, 5, h), "line");
    EXPECT_STREQ(f_fgets(buf, sizeof buf, h), " two\n");
    EXPECT_STREQ(f_fgets(buf, sizeof buf, h), "end");
    EXPECT_EQ(f_fgets(buf, sizeof buf, h), nullptr);
    EXPECT_EQ(f_fgetc(h), -1);
    EXPECT_EQ(f_feof(h), 1);
    // Seeking back after the end makes the stream readable again; byte 2 of "line" is 'n'.
    EXPECT_EQ(f_fseek(h, 2, 0), 2);
    EXPECT_EQ(f_fgetc(h), 'n');
    errno = 0;
    EXPECT_EQ(f_fgets(buf, 0, h), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // Counts whose product overflows, or negative ones.
    for (const auto &[size, count] : {std::pair{INT_MAX, 2}, std::pair{65536, 65536}, std::pair{-1, 1}}) {
        f_clearerr();
        EXPECT_EQ(f_fread(buf, size, count, h), -1);
        EXPECT_EQ(f_error(), EINVAL);
        EXPECT_EQ(f_fwrite(buf, size, count, h), -1);
    }
    EXPECT_EQ(f_fflush(h), 0);
    EXPECT_EQ(f_ferror(h), 0);
    EXPECT_EQ(f_fclose(h), 0);
    EXPECT_EQ(f_fclose(nullptr), -1);
}

TEST_F(Layers, PlatformNamedCallsReachTheSameFiles)
{
    ASSERT_TRUE(casket_test::write_new("pf", bytes_of("platform")));
    // Descriptors from either open are used with calls of both families, which shows that the
    // families share one set of files.
    for (const auto open : {vk_pf_ts_open, vk_pf_ts_cp_open}) {
        // The path "/L2/pf" reaches the file that write_new made as "pf".
        const int fd = open("/L2/pf", O_RDWR);
        ASSERT_GE(fd, 0);
        Bytes got(8);
        EXPECT_EQ(vk_pf_ts_read(fd, got.data(), 8), 8);
        EXPECT_EQ(got, bytes_of("platform"));
        EXPECT_EQ(vk_pf_ts_cp_size(fd), 8);
        EXPECT_EQ(vk_pf_ts_cp_eof(fd), 1);
        EXPECT_EQ(vk_pf_ts_lseek(fd, 4, 0), 4);
        EXPECT_EQ(vk_pf_ts_cp_tell(fd), 4);
        EXPECT_EQ(vk_pf_ts_cp_write(fd, reinterpret_cast<const uint8_t *>("FORM"), 4), 4);
        // Writing "FORM" at 4 gives "platFORM", and cutting that to 6 bytes leaves "platFO".
        EXPECT_EQ(vk_pf_ts_truncate(fd, 6), 0);
        EXPECT_EQ(vk_pf_ts_size(fd), 6);
        EXPECT_EQ(vk_pf_ts_cp_close(fd), 0);
        EXPECT_EQ(casket_test::read_all("pf"), bytes_of("platFO"));
        // Puts the eight bytes back for the second open function and for the calls after the loop.
        ASSERT_TRUE(casket_test::write_new("pf", bytes_of("platform")));
    }
    // No enciphered name: the file is where f_open puts it.
    EXPECT_EQ(rig.listing(), std::vector<std::string>{"pf"});
    EXPECT_EQ(vk_pf_ts_exist("/L2/pf"), 1);
    EXPECT_EQ(vk_pf_ts_cp_exist("pf"), 1);
    EXPECT_EQ(vk_pf_ts_rename("pf", "pf2"), 0);
    EXPECT_EQ(vk_pf_ts_cp_rename("pf2", "pf3"), 0);
    EXPECT_EQ(vk_pf_ts_mkdir("dir", 0700), 0);
    EXPECT_EQ(vk_pf_ts_rmdir("dir"), 0);
    EXPECT_EQ(vk_pf_ts_cp_unlink("pf3"), 0);
    // The file went with the call before, so this one fails, and both error calls must report the
    // same word.
    EXPECT_EQ(vk_pf_ts_unlink("pf3"), -1);
    EXPECT_EQ(vk_pf_ts_error(), ENOENT);
    EXPECT_EQ(vk_pf_ts_cp_error(), ENOENT);
    EXPECT_TRUE(rig.listing().empty());
}

TEST_F(Layers, PosixCallsLeaveTheErrorWordInErrno)
{
    struct Failure {
        const char *what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        int (*run)();
        int error;
    };
    const Failure failures[] = {
        {"open", [] { return wrap_open("missing", O_RDONLY); }, ENOENT},
        {"close", [] { return wrap_close(777); }, EINVAL},
        {"read", [] { return wrap_read(777, nullptr, 1); }, EINVAL},
        {"write", [] { return wrap_write(777, "x", 1); }, EINVAL},
        {"lseek", [] { return wrap_lseek(777, 0, 0); }, EINVAL},
        {"remove", [] { return wrap_remove("missing"); }, ENOENT},
        {"mkdir", [] { return wrap_mkdir(nullptr, 0700); }, EINVAL},
        {"fclose", [] { return wrap_fclose(nullptr); }, EINVAL},
        {"fread", [] { return wrap_fread(nullptr, 1, 1, nullptr); }, EINVAL},
        {"access", [] { return wrap_access("x", 0); }, 38},
        {"closedir", [] { return wrap_closedir(nullptr); }, 38},
    };
    for (const Failure &f : failures) {
        // Cleared for each row, so a value left by the row before cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(f.run(), -1) << f.what;
        EXPECT_EQ(errno, f.error) << f.what;
    }
    errno = 0;
    EXPECT_EQ(wrap_opendir("x"), nullptr);
    EXPECT_EQ(errno, 38);
    // A bad mode keeps the errno the stream layer set.
    f_set_error(EIO);
    // The library's error word is EIO and errno is 0. Copying the word into errno would give EIO,
    // so EINVAL shows that the stream layer's own value was kept.
    errno = 0;
    EXPECT_EQ(wrap_fopen("x", "q"), nullptr);
    EXPECT_EQ(errno, EINVAL);

    const int fd = wrap_creat("made", 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(wrap_write(fd, "posix", 5), 5);
    EXPECT_EQ(wrap_lseek(fd, 1, 0), 1);
    EXPECT_EQ(wrap_close(fd), 0);
    int *h = wrap_fopen("made", "r");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(wrap_fgetc(h), 'p');
    // Offset 3 of "posix" leaves "ix", exactly the two bytes read below.
    EXPECT_EQ(wrap_fseek(h, 3, 0), 3);
    EXPECT_EQ(wrap_ftell(h), 3);
    char two[2];
    EXPECT_EQ(wrap_fread(two, 1, 2, h), 2);
    EXPECT_EQ(std::string(two, 2), "ix");
    EXPECT_EQ(wrap_fwrite("no", 1, 2, h), -1);  // opened read-only
    EXPECT_EQ(wrap_fclose(h), 0);
    EXPECT_EQ(wrap_remove("made"), 0);
}

}  // namespace
