// Hidden names and the second layer: enciphered names as openssl computes
// them, fc_ files decrypted through both layers outside the library, gaps,
// renames, the buffer calls, and no plain name in the log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "casket/casket.h"
#include "casket_rig.h"
#include "outside_view.h"

namespace {

using casket_test::Bytes;
using casket_test::Casket_rig;
using casket_test::pattern;

// The starting counter for the outside computation of names, of the second layer and of the buffer
// calls alike.
const Bytes zero_iv(16, 0);

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The enciphered form of a last component, computed outside the library.
std::string enciphered(const std::string &name)
{
    // Each name byte becomes two hexadecimal digits, so "secret" gives 12 characters.
    return casket_test::hex(casket_test::ctr_outside(bytes_of(name), Casket_rig::file_key(), zero_iv));
}

std::string cipher_path(const char *path)
{
    // Room for the longest form, 256 characters, and its terminator. A refusal is returned as a
    // word that is not hexadecimal, so it cannot be taken for an enciphered name.
    char out[257] = {};
    return change_path_to_cipher_path(path, out) == 0 ? std::string(out) : std::string("refused");
}

class Names : public testing::Test {
protected:
    Casket_rig rig;
};

TEST_F(Names, TheLastComponentIsEncipheredAsHexadecimal)
{
    EXPECT_EQ(cipher_path("secret"), enciphered("secret"));
    EXPECT_EQ(cipher_path("dir/sub/secret.txt"), "dir/sub/" + enciphered("secret.txt"));
    EXPECT_EQ(cipher_path("dir/"), "dir/");  // an empty last component stays as it is
    // The same name always gives the same enciphered name.
    EXPECT_EQ(cipher_path("a/secret"), "a/" + enciphered("secret"));
    // 256 characters fit: 128 name bytes, or 2 + 127; one more does not.
    EXPECT_EQ(cipher_path(std::string(128, 'n').c_str()).size(), 256u);
    EXPECT_EQ(cipher_path(("d/" + std::string(127, 'n')).c_str()).size(), 256u);
    // 129 bytes would need 258 characters.
    EXPECT_EQ(cipher_path(std::string(129, 'n').c_str()), "refused");
    EXPECT_EQ(cipher_path(std::string(257, 'n').c_str()), "refused");
    // The last component is empty and adds nothing, so here the plain path alone is over the
    // limit.
    EXPECT_EQ(cipher_path(std::string(300, '/').c_str()), "refused");
}

TEST_F(Names, AnFcFileDecryptsThroughBothLayersOutside)
{
    const int fd = fc_open("diary", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    const Bytes data = pattern(40000);
    ASSERT_EQ(fc_write(fd, data.data(), static_cast<int>(data.size())), static_cast<int>(data.size()));
    ASSERT_EQ(fc_close(fd), 0);
    const std::string stored_name = enciphered("diary");
    EXPECT_EQ(rig.listing(), std::vector<std::string>{stored_name});
    const auto v = casket_test::decrypt_outside(
        rig.stored(stored_name), Bytes(casket_test::test_label.begin(), casket_test::test_label.end()),
        Casket_rig::file_key());
    // The header's hash covers the enciphered name, so the lower layer works with that name and
    // not with "diary".
    EXPECT_EQ(v.name_hash, casket_test::sha256_outside(bytes_of(stored_name)));
    EXPECT_NE(v.data, data);  // the second layer is still on
    // Taking the second layer off, with the counter started at the first data byte, must give the
    // plain data back.
    EXPECT_EQ(casket_test::ctr_outside(v.data, Casket_rig::file_key(), zero_iv), data);
}

TEST_F(Names, ReadsAndGapsThroughBothLayers)
{
    const int fd = fc_open("sparse", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    const Bytes data = pattern(30);
    // Beyond the end: the gap reads back as zeros.
    ASSERT_EQ(fc_lseek(fd, 100, 0), 100);
    // The 100 zeros before the data have to go through the second layer as well. Zeros written
    // only by the lower layer would come back through fc_read as cipher pad.
    ASSERT_EQ(fc_write(fd, data.data(), 30), 30);
    EXPECT_EQ(fc_size(fd), 130);
    // Growing by truncation gives zeros too, and keeps the position.
    ASSERT_EQ(fc_truncate(fd, 200), 0);
    EXPECT_EQ(fc_tell(fd), 130);
    Bytes want(200, 0);
    std::copy(data.begin(), data.end(), want.begin() + 100);
    Bytes got(200);
    ASSERT_EQ(fc_move(fd, 0), 0);
    ASSERT_EQ(fc_read(fd, got.data(), 200), 200);
    EXPECT_EQ(got, want);
    EXPECT_EQ(fc_eof(fd), 1);
    // A read that starts inside a block.
    ASSERT_EQ(fc_lseek(fd, 105, 0), 105);
    // 105 is 6 * 16 + 9, so the pad has to be entered nine bytes into a block.
    ASSERT_EQ(fc_read(fd, got.data(), 10), 10);
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + 10, want.begin() + 105));
    // Cut at the position.
    ASSERT_EQ(fc_lseek(fd, 120, 0), 120);
    // Shortens the file from 200 bytes to the current position, 120.
    ASSERT_EQ(fc_cut(fd), 0);
    EXPECT_EQ(fc_size(fd), 120);
    ASSERT_EQ(fc_close(fd), 0);

    f_clearerr();
    EXPECT_EQ(fc_cut(-1), -1);
    EXPECT_EQ(fc_error(), EBADF);
    EXPECT_EQ(fc_read(0, nullptr, 1), -1);
    EXPECT_EQ(fc_error(), EINVAL);
    // A count of zero gives 0 even for a descriptor that was not opened here.
    EXPECT_EQ(fc_write_ch(999, 0, 0), 0);
}

TEST_F(Names, RenameExistAndUnlinkUnderEncipheredNames)
{
    const int fd = fc_open("first", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fc_write_ch(fd, 0x5a, 1000), 1000);
    ASSERT_EQ(fc_close(fd), 0);
    EXPECT_EQ(fc_exist("first"), 1);
    ASSERT_EQ(fc_rename("first", "second"), 0);
    EXPECT_EQ(fc_exist("first"), 0);
    EXPECT_EQ(fc_exist("/L2/second"), 1);
    EXPECT_EQ(rig.listing(), std::vector<std::string>{enciphered("second")});
    // The file under its enciphered name is an ordinary encrypted file.
    EXPECT_EQ(f_exist(enciphered("second").c_str()), 1);
    const int again = fc_open("second", O_RDONLY);
    Bytes got(1000);
    ASSERT_EQ(fc_read(again, got.data(), 1000), 1000);
    // The data still deciphers under the new name: the second layer's pad does not depend on the
    // name, so a rename need not encipher the content again.
    EXPECT_EQ(got, Bytes(1000, 0x5a));
    ASSERT_EQ(fc_close(again), 0);
    EXPECT_EQ(fc_unlink("second"), 0);
    EXPECT_TRUE(rig.listing().empty());
}

TEST_F(Names, ANameWithoutAnEncipheredFormIsRefused)
{
    // 200 bytes would need 400 characters, over the limit of 256.
    const std::string long_name(200, 'x');
    struct Call {
        const char *what;
        int (*run)(const char *);
    };
    // Both rename rows use "ok", which does not exist. The name therefore has to be checked before
    // the storage is asked, or the error would be about a missing file.
    const Call calls[] = {
        {"open", [](const char *p) { return fc_open(p, O_RDWR | O_CREAT); }},
        {"unlink", fc_unlink},
        {"exist", fc_exist},
        {"rename from", [](const char *p) { return fc_rename(p, "ok"); }},
        {"rename to", [](const char *p) { return fc_rename("ok", p); }},
    };
    for (const Call &c : calls) {
        f_clearerr();
        EXPECT_EQ(c.run(long_name.c_str()), -1) << c.what;
        EXPECT_EQ(f_error(), ENAMETOOLONG) << c.what;
        f_clearerr();
        EXPECT_EQ(c.run(nullptr), -1) << c.what;
        EXPECT_EQ(f_error(), EINVAL) << c.what;
    }
    // The open row asks for O_CREAT, so this also shows that a refused name leaves no file behind.
    EXPECT_TRUE(rig.listing().empty());
}

TEST_F(Names, BufferCallsUseTheNamePad)
{
    const Bytes in = pattern(100);
    Bytes out(100), back(100);
    ASSERT_EQ(in_sst_cipher_data(in.data(), out.data(), 100), 0);
    // The buffer calls give the same bytes as the outside computation for names. In counter mode
    // enciphering and deciphering are the same operation, so the second call restores the input.
    EXPECT_EQ(out, casket_test::ctr_outside(in, Casket_rig::file_key(), zero_iv));
    ASSERT_EQ(in_sst_decipher_data(out.data(), back.data(), 100), 0);
    EXPECT_EQ(back, in);
    // In place.
    Bytes same = in;
    ASSERT_EQ(in_sst_cipher_data(same.data(), same.data(), 100), 0);
    EXPECT_EQ(same, out);
    EXPECT_EQ(in_sst_cipher_data(in.data(), out.data(), 0), -1);
    EXPECT_EQ(in_sst_decipher_data(nullptr, out.data(), 4), -1);
}

// What the process writes to its standard output while fn runs.
template <class Fn>
std::string output_of(Fn fn)
{
    // Sends text already buffered to the real output; otherwise it would end up in the captured
    // file.
    std::fflush(stdout);
    char name[] = "/tmp/casket_log_XXXXXX";
    const int file = ::mkstemp(name);
    // Keeps the real output for the way back. Switching descriptor 1 itself also catches writes
    // that bypass stdio.
    const int saved = ::dup(1);
    ::dup2(file, 1);
    fn();
    // Has to run while descriptor 1 still leads to the file, or buffered output of fn would be
    // missing from the result.
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(file);
    std::ifstream in(name);
    std::string text(std::istreambuf_iterator<char>(in), {});
    ::unlink(name);
    return text;
}

TEST_F(Names, NoPlainNameReachesTheLog)
{
    const std::string log = output_of([] {
        const int fd = fc_open("plainname", O_RDWR | O_CREAT);
        fc_write(fd, reinterpret_cast<const uint8_t *>("x"), 1);
        fc_close(fd);
        fc_rename("plainname", "othername");
        // A refused name takes the error path, which must not print it either.
        fc_open(std::string(200, 'q').c_str(), O_RDONLY);
        const int plain = f_open("visible", O_RDWR | O_CREAT);
        f_close(plain);
        f_open("visible_missing", O_RDONLY);
        f_fclose(f_fopen("streamname", "w"));
    });
    // Proves that the capture works and debug lines are on. With an empty log the checks below
    // would pass without showing anything.
    EXPECT_NE(log.find("change_path_to_cipher_path"), std::string::npos) << log;  // debug lines print
    // "visible" also finds "visible_missing", and "qqqq" finds the long name even if only a part
    // of it was printed.
    for (const char *name : {"plainname", "othername", "qqqq", "visible", "streamname"})
        EXPECT_EQ(log.find(name), std::string::npos) << name;
}

}  // namespace
