// The security manager's secure-data files and its hashed record file, over
// the file library bound to a storage partition of the storage server.
#include "util/sec_store_file.h"

#include <gtest/gtest.h>

#include <string>

#include "casket/casket.h"
#include "casket_rig.h"
#include "crypto_helpers.h"
#include "util/sd_files.h"

namespace {

using casket_test::Bytes;
using casket_test::Casket_rig;

constexpr int open_read_write = 2;

// The record file's plain bytes, changed in place through the file library.
void patch(const char *path, int offset, const Bytes &bytes)
{
    const int fd = vk_pf_ts_cp_open(path, open_read_write);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(vk_pf_ts_cp_lseek(fd, offset, 0), offset);
    ASSERT_EQ(vk_pf_ts_cp_write(fd, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
    ASSERT_EQ(vk_pf_ts_cp_close(fd), 0);
}

// Lengths here count the record's plain bytes, as in patch, without the 48 bytes more that the
// stored file takes.
void cut(const char *path, int length)
{
    const int fd = vk_pf_ts_cp_open(path, open_read_write);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(vk_pf_ts_cp_truncate(fd, length), 0);
    ASSERT_EQ(vk_pf_ts_cp_close(fd), 0);
}

// The length goes in as the room in the buffer and comes back as the digest's size, which sets how
// many bytes are returned. EXPECT is used because ASSERT needs a function that returns void.
Bytes md5_of(const Bytes &b)
{
    uint8_t out[64];
    uint32_t len = sizeof out;
    EXPECT_EQ(vk_digest(VK_DIGEST_MD5, b.data(), static_cast<uint32_t>(b.size()), out, &len), 0);
    return Bytes(out, out + len);
}

class Record_file : public testing::Test {
protected:
    Casket_rig rig;
    // As a record this takes 8 bytes: the type at 0, a little-endian data length of 3 at 1 to 4,
    // and the data at 5 to 7. With a digest there follow the algorithm at 8, the digest length at
    // 9 to 12 and 32 digest bytes from 13, 45 in all. The offsets in the damage table rest on this
    // layout.
    const Store_record seven{7, {0xa1, 0xb2, 0xc3}};
};

TEST_F(Record_file, RoundTripWithAndWithoutDigest)
{
    // Both rounds use the same name, so the delete at the end of the first is what lets the second
    // begin with exists() at 0.
    for (bool with_digest : {true, false}) {
        SCOPED_TRACE(with_digest);
        auto store = Sec_store_file::create("rec", with_digest);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->exists(), 0);
        ASSERT_EQ(store->write_data(seven), STORE_FILE_OK);
        EXPECT_EQ(store->exists(), 1);
        EXPECT_EQ(get_sd_file_size("rec"), with_digest ? 45 : 8);
        Store_record back;
        ASSERT_EQ(store->read_data(back), STORE_FILE_OK);
        EXPECT_EQ(back.type, 7);
        EXPECT_EQ(back.data, seven.data);
        // Only the record is left, enciphered, under its name.
        EXPECT_EQ(rig.listing(), std::vector<std::string>{"rec"});
        // The stored form is 48 bytes longer than the plain one: 93 bytes with a digest, 56
        // without.
        EXPECT_EQ(rig.stored("rec").size(), 48u + (with_digest ? 45 : 8));
        ASSERT_EQ(delete_sd_file("rec"), 0);
    }
}

// A rewrite replaces the whole record: no tail of a longer one is left.
TEST_F(Record_file, AShorterRewriteLeavesNoOldTail)
{
    // "/L2/rec" and "rec" name the same file: it is written by the long path, then measured and
    // listed by the short one.
    auto store = Sec_store_file::create("/L2/rec", false);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->write_data({1, Bytes(100, 0x55)}), STORE_FILE_OK);
    ASSERT_EQ(store->write_data({2, {9, 8}}), STORE_FILE_OK);
    // A header of 5 bytes plus 2 of data. The first record took 105, so a rewrite in place without
    // a cut would still show that size.
    EXPECT_EQ(get_sd_file_size("rec"), 7);
    Store_record back;
    ASSERT_EQ(store->read_data(back), STORE_FILE_OK);
    EXPECT_EQ(back.type, 2);
    EXPECT_EQ(back.data, (Bytes{9, 8}));
    EXPECT_EQ(rig.listing(), std::vector<std::string>{"rec"});
}

struct Damage {
    const char *what;
    void (*apply)(Casket_rig &rig);
    int result;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Damage;
// without it a failing case is shown as raw bytes instead of its description.
void PrintTo(const Damage &d, std::ostream *os)
{
    *os << d.what;
}

// Record_file already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class Damaged_record : public Record_file, public testing::WithParamInterface<Damage> {};

// Every damage is refused, and the record handed in comes back empty.
TEST_P(Damaged_record, IsRefused)
{
    auto store = Sec_store_file::create("rec", true);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->write_data(seven), STORE_FILE_OK);
    GetParam().apply(rig);
    // Starts out with four bytes, so the check for empty data proves that read_data cleared them
    // and did not merely leave the record untouched.
    Store_record back{1, {1, 2, 3, 4}};
    EXPECT_EQ(store->read_data(back), GetParam().result);
    EXPECT_TRUE(back.data.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Damaged_record,
    testing::Values(
        Damage{"type byte changed", [](Casket_rig &) { patch("rec", 0, {8}); }, STORE_FILE_DIGEST_MISMATCH},
        Damage{"data byte changed", [](Casket_rig &) { patch("rec", 6, {0}); }, STORE_FILE_DIGEST_MISMATCH},
        Damage{"a ciphertext bit flipped in the normal world",
               [](Casket_rig &rig) {
                   Bytes b = rig.stored("rec");
                   // Skips the 48 leading bytes and hits byte 5 of the record, the first data
                   // byte. The lengths stay intact, so the read gets as far as the digest and
                   // fails there, not as damaged.
                   b[48 + 5] ^= 0x01;
                   rig.store("rec", b);
               },
               STORE_FILE_DIGEST_MISMATCH},
        Damage{"cut after its data", [](Casket_rig &) { cut("rec", 8); }, STORE_FILE_DAMAGED},
        Damage{"cut inside its digest", [](Casket_rig &) { cut("rec", 44); }, STORE_FILE_DAMAGED},
        Damage{"empty", [](Casket_rig &) { cut("rec", 0); }, STORE_FILE_DAMAGED},
        Damage{"data length beyond the file",
               [](Casket_rig &) {
                   // A length of 0xffffffff. Added to the 5 header bytes in 32 bits it would wrap
                   // round to 4 and seem to fit, so the bounds check must hold against overflow.
                   patch("rec", 1, {0xff, 0xff, 0xff, 0xff});
               },
               STORE_FILE_DAMAGED},
        Damage{"digest length beyond the file",
               [](Casket_rig &) {
                   // The digest length becomes 0xfffffffb, which wraps to exactly 0 when the 5
                   // bytes of algorithm and length are added in 32 bits.
                   patch("rec", 9, {0xfb, 0xff, 0xff, 0xff});
               },
               STORE_FILE_DAMAGED},
        // The file names MD5 and carries a valid MD5 of the record: only the
        // store's own algorithm is taken.
        Damage{"a weaker algorithm named by the file",
               [](Casket_rig &) {
                   Bytes tail{VK_DIGEST_MD5, 16, 0, 0, 0};
                   // These are the record's first 8 bytes as they lie in the file, so the sum
                   // really matches and the refusal can come only from the algorithm.
                   const Bytes sum = md5_of({7, 3, 0, 0, 0, 0xa1, 0xb2, 0xc3});
                   tail.insert(tail.end(), sum.begin(), sum.end());
                   // The cut comes first because patch does not shorten the file. The new tail is
                   // 21 bytes and ends at 29; without the cut, 16 bytes of the old digest would
                   // stay behind it.
                   cut("rec", 8);
                   patch("rec", 8, tail);
               },
               STORE_FILE_DIGEST_MISMATCH}));

// Without a digest, only the lengths are checked.
TEST_F(Record_file, WithoutDigestALengthBeyondTheFileIsRefused)
{
    auto store = Sec_store_file::create("rec", false);
    ASSERT_TRUE(store);
    ASSERT_EQ(store->write_data(seven), STORE_FILE_OK);
    // A length of 4 ends at byte 9 of an 8-byte file, the smallest overrun there is.
    patch("rec", 1, {4, 0, 0, 0});
    Store_record back;
    EXPECT_EQ(store->read_data(back), STORE_FILE_DAMAGED);
    // A length of 0 fits, so the read succeeds with no data, and the 3 bytes left over are not
    // taken as an error.
    patch("rec", 1, {0, 0, 0, 0});
    EXPECT_EQ(store->read_data(back), STORE_FILE_OK);
    EXPECT_TRUE(back.data.empty());
}

TEST_F(Record_file, InvalidStoresAndMissingFiles)
{
    // An empty or null path still yields a store object; the refusal comes from its operations,
    // and exists() answers 0 as for a missing file.
    for (const char *path : {"", static_cast<const char *>(nullptr)}) {
        auto store = Sec_store_file::create(path, true);
        ASSERT_TRUE(store);
        Store_record r;
        EXPECT_EQ(store->read_data(r), STORE_FILE_INVALID);
        EXPECT_EQ(store->write_data(seven), STORE_FILE_INVALID);
        EXPECT_EQ(store->exists(), 0);
    }
    // The longest path taken is 255 characters; at 256 create returns null instead of a store.
    EXPECT_FALSE(Sec_store_file::create(std::string(256, 'p').c_str(), true));
    EXPECT_TRUE(Sec_store_file::create(std::string(255, 'p').c_str(), true));
    auto missing = Sec_store_file::create("missing", true);
    Store_record r;
    EXPECT_EQ(missing->read_data(r), STORE_FILE_MISSING);
}

TEST_F(Record_file, HelpersRefuseBadArgumentsBeforeAnyCall)
{
    uint8_t buf[4] = {};
    for (const char *path : {"", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(create_sd_dir(path), FILE_BAD_ARGUMENT);
        EXPECT_EQ(delete_sd_dir(path), FILE_BAD_ARGUMENT);
        EXPECT_EQ(read_sd_file(path, buf, 4), FILE_BAD_ARGUMENT);
        EXPECT_EQ(write_sd_file(path, buf, 4), FILE_BAD_ARGUMENT);
        EXPECT_EQ(delete_sd_file(path), FILE_BAD_ARGUMENT);
        // Size and rename answer a bad path with -1 and the existence query with 0, unlike the
        // helpers that return FILE_BAD_ARGUMENT.
        EXPECT_EQ(get_sd_file_size(path), -1);
        EXPECT_EQ(rename_sd_file(path, "b"), -1);
        EXPECT_EQ(rename_sd_file_cp("a", path), -1);
        EXPECT_EQ(is_sd_file_exist(path), 0);
    }
    EXPECT_EQ(read_sd_file("f", nullptr, 4), FILE_BAD_ARGUMENT);
    EXPECT_EQ(read_sd_file("f", buf, 0), FILE_BAD_ARGUMENT);
    EXPECT_EQ(write_sd_file("f", nullptr, 4), FILE_BAD_ARGUMENT);
    EXPECT_EQ(write_sd_file("f", buf, 0), FILE_BAD_ARGUMENT);
    // None of the refused calls left a file behind, not even the writes to the valid name "f".
    EXPECT_TRUE(rig.listing().empty());
}

TEST_F(Record_file, HelpersOnFilesAndDirectories)
{
    EXPECT_EQ(create_sd_dir("d"), 0);
    // The same directory by its long path: creating one that exists already counts as success.
    EXPECT_EQ(create_sd_dir("/L2/d"), 0);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(write_sd_file("d/f", data, 5), 0);
    EXPECT_EQ(is_sd_file_exist("/L2/d/f"), 1);
    EXPECT_EQ(get_sd_file_size("d/f"), 5);
    uint8_t back[6] = {};
    EXPECT_EQ(read_sd_file("d/f", back, 5), 0);
    EXPECT_EQ(Bytes(back, back + 5), Bytes(data, data + 5));
    // Asking for 6 bytes of a 5-byte file is an error, not a partial success.
    EXPECT_EQ(read_sd_file("d/f", back, 6), FILE_SHORT_READ);
    EXPECT_EQ(read_sd_file("d/none", back, 5), FILE_OPEN_FAILED);
    EXPECT_EQ(get_sd_file_size("d/none"), FILE_SIZE_NO_FILE);
    ASSERT_EQ(rename_sd_file("d/f", "d/g"), 0);
    EXPECT_EQ(is_sd_file_exist("d/f"), 0);
    ASSERT_EQ(rename_sd_file_cp("d/g", "d/h"), 0);
    EXPECT_EQ(read_sd_file("d/h", back, 5), 0);
    // Deleting a missing file succeeds, whereas deleting a missing directory, further down, does
    // not.
    EXPECT_EQ(delete_sd_file("d/none"), 0);
    EXPECT_EQ(delete_sd_file("d/h"), 0);
    EXPECT_EQ(is_sd_file_exist("d/h"), 0);
    EXPECT_EQ(delete_sd_dir("d"), 0);
    EXPECT_NE(delete_sd_dir("d"), 0);
    EXPECT_TRUE(rig.listing().empty());
}

}  // namespace
