// The partition configuration reader: the rows it makes of a file's lines,
// the lines it refuses (named in the error), and the calls in the order the
// storage server makes them, with the file in a "rom" name space.
#include "outside/sst_partition_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "outside/rom_namespace.h"
#include "platform/env.h"
#include "served.h"

namespace {

using namespace outside;

// A text may fill its field with no NUL after it, so the search for the end stops at len.
std::string field(const Partition_row &row, size_t offset, size_t len)
{
    return std::string(row.data() + offset, strnlen(row.data() + offset, len));
}

TEST(Partition_file, RowsHoldTheWordsAsText)
{
    std::string error;
    // The comment line and the empty line make no row, so these four lines give two.
    const auto rows = parse_partition_text("# name type bsize start count access\n"
                                           "sst_l1_secmgr rpmb 100 0 0x400 rw  # the security manager\n"
                                           "\n"
                                           "kol_58 vfs 1 0 0 ro\n",
                                           error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 2u);
    const Partition_row &r = (*rows)[0];
    EXPECT_EQ(field(r, partition_row::off_name, partition_row::len_name), "sst_l1_secmgr");
    EXPECT_EQ(field(r, partition_row::off_type, partition_row::len_type), "rpmb");
    EXPECT_EQ(field(r, partition_row::off_block_size, partition_row::len_block_size), "100");
    EXPECT_EQ(field(r, partition_row::off_start, partition_row::len_start), "0");
    // Numbers are stored as hexadecimal digits without the prefix: 0x400 becomes "400".
    EXPECT_EQ(field(r, partition_row::off_count, partition_row::len_count), "400");
    EXPECT_EQ(field(r, partition_row::off_access, partition_row::len_access), "rw");
    // Every byte after a field's text is NUL, up to the next field.
    for (size_t i = partition_row::off_name + 13; i < partition_row::off_type; ++i)
        EXPECT_EQ(r[i], '\0') << i;
    EXPECT_EQ(field((*rows)[1], partition_row::off_access, partition_row::len_access), "ro");
}

TEST(Partition_file, LinesThatBreakTheSyntaxAreNamed)
{
    // A valid line goes first in each case. The error must therefore count lines up to 2, and one
    // bad line must cost the whole file its rows, the good one included.
    const std::string good = "a rpmb 100 0 10 rw\n";
    // 31 and 11 characters are the longest name and type accepted; the cases below use 32 and 12.
    const std::string name31(31, 'n'), type11(11, 't');
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"a rpmb 100 0 10\n", "line 2: a partition takes six words"},
        {"a rpmb 100 0 10 rw extra\n", "line 2: a partition takes six words"},
        {std::string(32, 'n') + " rpmb 100 0 10 rw\n", "line 2: bad name"},
        {"../x vfs 1 0 0 rw\n", "line 2: bad name '../x'"},
        {".hidden vfs 1 0 0 rw\n", "line 2: bad name"},
        {"a " + std::string(12, 't') + " 100 0 10 rw\n", "line 2: bad type"},
        {"a rpmb 1g0 0 10 rw\n", "line 2: block size '1g0' is not a hexadecimal number"},
        {"a rpmb 100 -1 10 rw\n", "line 2: start '-1'"},
        {"a rpmb 100 0 1234567890abcdef rw\n", "line 2: count '1234567890abcdef'"},
        {"a rpmb 100 0 0x rw\n", "line 2: count '0x'"},
        {"a rpmb 100 0 10 readwrite\n", "line 2: bad access 'readwrite'"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(parse_partition_text(good + c.line, error)) << c.line;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << " -> " << error;
    }
    std::string error;
    // Long values that must still pass: a block size of 15 digits after its 0x, where the 16
    // digits of a count above were refused, and an access word of 7 characters.
    EXPECT_TRUE(parse_partition_text(name31 + " " + type11 + " 0x123456789abcdef 0 0 rwrwrwr\n", error))
        << error;
}

// Serves a fresh temporary directory as the "rom" name space, so the reader finds its file through
// the task's environment as it would in the storage server. No file exists until a test calls
// write().
class Partition_reader : public testing::Test {
protected:
    Partition_reader()
    {
        // mkdtemp puts the final name into this buffer, so it has to be a writable array.
        char tmpl[] = "/tmp/partition_file_XXXXXX";
        dir = ::mkdtemp(tmpl);
        rom = std::make_unique<Rom_namespace>(dir);
        served = std::make_unique<outside_test::Served>(*rom);
        plat::env_set_cap("rom", served->gate());
    }
    // Takes things down in reverse order of use: the reader's rows, then the "rom" entry, then the
    // server behind it, and the directory last. `rom` itself is destroyed after this body, once
    // `served` no longer refers to it.
    ~Partition_reader() override
    {
        sst_partition_parse_file_free();
        plat::env_set_cap("rom", plat::invalid_cap);
        served.reset();
        std::filesystem::remove_all(dir);
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // the reader opens it.
    void write(const std::string &text) { std::ofstream(dir / partition_file_name) << text; }

    std::filesystem::path dir;
    std::unique_ptr<Rom_namespace> rom;
    std::unique_ptr<outside_test::Served> served;
};

TEST_F(Partition_reader, RowsComeOneByOneUntilTheEnd)
{
    write("one rpmb 100 0 10 rw\ntwo vfs 1 0 0 ro\n");
    ASSERT_EQ(sst_partition_parse_file_init(), 0);
    char row[partition_row::size];
    ASSERT_EQ(sst_partition_polling_file_row(row), 1);
    EXPECT_STREQ(row + partition_row::off_name, "one");
    ASSERT_EQ(sst_partition_polling_file_row(row), 1);
    EXPECT_STREQ(row + partition_row::off_name, "two");
    EXPECT_EQ(sst_partition_polling_file_row(row), 0);
    // The end is a lasting state: polling again gives 0 once more, and so does polling after the
    // free below.
    EXPECT_EQ(sst_partition_polling_file_row(row), 0);
    sst_partition_parse_file_free();
    EXPECT_EQ(sst_partition_polling_file_row(row), 0);
}

TEST_F(Partition_reader, NoFileOrABadLineGivesNoRows)
{
    // Nothing has been written yet, so the file is missing here.
    EXPECT_EQ(sst_partition_parse_file_init(), -2);
    write("one rpmb 100 0 10 rw\ntwo vfs 1 0\n");
    // The reader returns only a code and prints the reason, so the text is caught from standard
    // output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(sst_partition_parse_file_init(), -22);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("line 2: a partition takes six words"),
              std::string::npos);
    char row[partition_row::size];
    // The first line was valid, yet no row of it may come out after the failed init.
    EXPECT_EQ(sst_partition_polling_file_row(row), 0);
}

}  // namespace
