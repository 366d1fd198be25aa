#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "log_capture.h"
#include "platform/utcb.h"
#include "vklog/log.h"

namespace {

using log_test::capture;
using log_test::masked_bit;
using log_test::set_log_word;

// The kernel hands the field back unchanged unless a test sets a key, so the
// masked text is the Base64 form of the field's own bytes.
class Masked_log : public testing::Test {
protected:
    void SetUp() override
    {
        plat::set_local_kernel(&kernel_);
        set_log_word(masked_bit);
    }
    void TearDown() override
    {
        set_log_word(0);
        plat::set_local_kernel(nullptr);
    }
    log_test::Xor_kernel kernel_{0};
};

std::string masked(const std::string &base64)
{
    return "{#" + base64 + "#}";
}

// RFC 4648 section 10 vectors through a string field.
TEST_F(Masked_log, StringFieldsAreBase64OfTheTransform)
{
    const struct {
        const char *in;
        const char *out;
    } vectors[] = {{"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto &v : vectors)
        EXPECT_EQ(capture([&] { vk_pf_log_msg(5, "<%s>", v.in); }), "<" + masked(v.out) + ">") << v.in;
    // The empty string gives nothing but its padding.
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "<%s|%4s>", "", ""); }), "<|    >");
    static const char *volatile no_string = nullptr;
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%s", no_string); }), masked("PG51bGw+"));
}

TEST_F(Masked_log, TheKernelTransformIsWhatIsShown)
{
    log_test::Xor_kernel flip(0x01);
    plat::set_local_kernel(&flip);
    // '5' ^ 1 = '4'.
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%d", 5); }), masked("NA=="));
}

TEST_F(Masked_log, DecimalSignsAndPadding)
{
    const struct {
        const char *format;
        int value;
        std::string out;
    } cases[] = {
        {"%d", -5, "-" + masked("NQ==")},
        {"%-6d|", -5, "-" + masked("NQ==") + "|"},
        {"%+d", 5, "+" + masked("NQ==")},
        {"% d", 5, " " + masked("NQ==")},
        {"%12d", -5, "   -" + masked("NQ==")},
        {"%012d", -5, "-000" + masked("NQ==")},
        {"%-12d|", -5, "-" + masked("NQ==") + "   |"},
        {"%+u", 5, "+" + masked("NQ==")},
        // Precision does not join the width: width 10, not 103.
        {"%10.3d", 5, "  " + masked("NQ==")},
        {"%d", INT_MIN, "-" + masked("MjE0NzQ4MzY0OA==")},
        {"%u", -1, masked("NDI5NDk2NzI5NQ==")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(capture([&] { vk_pf_log_msg(5, c.format, c.value); }), c.out) << c.format;
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%lld", static_cast<long long>(INT64_MIN)); }),
              "-" + masked("OTIyMzM3MjAzNjg1NDc3NTgwOA=="));
}

TEST_F(Masked_log, HexAndPointers)
{
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%x", 255u); }), masked("ZmY="));
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%#X", 255u); }), "0X" + masked("RkY="));
    // "0" is the single digit of zero: Base64 "MA==".
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%x", 0u); }), masked("MA=="));
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%p", reinterpret_cast<void *>(uintptr_t{0xff})); }),
              "0x" + masked("ZmY="));
}

TEST_F(Masked_log, LongStringsAreCut)
{
    // 100 bytes: the 136 Base64 characters are cut to 124.
    std::string expected_100;
    for (int i = 0; i < 31; ++i)
        expected_100 += "YWFh";
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%s", std::string(100, 'a').c_str()); }), masked(expected_100));
    // 200 bytes: cut to 123 bytes, all 164 characters shown.
    std::string expected_200;
    for (int i = 0; i < 41; ++i)
        expected_200 += "YWFh";
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%s", std::string(200, 'a').c_str()); }), masked(expected_200));
    // A precision bounds what is read of the string.
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%.3s", "foobar"); }), masked("Zm9v"));
}

TEST_F(Masked_log, CharactersLiteralsAndOtherConversionsStayInTheClear)
{
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "a%cb%%c", 'Z'); }), "aZb%c");
    // Octal and floating point are not formatted, but their arguments are
    // taken, so the field after them reads its own.
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%o %f %s", 8u, 1.5, "foo"); }), "%o %f " + masked("Zm9v"));
    EXPECT_EQ(capture([] { vk_pf_log_msg(5, "%*d|%s", 3, 5, "f"); }), masked("NQ==") + "|" + masked("Zg=="));
}

TEST_F(Masked_log, CountConversionStoresCharactersSoFar)
{
    int count = -1;
    EXPECT_EQ(capture([&] { vk_pf_log_msg(5, "ab%n%d", &count, 5); }), "ab" + masked("NQ=="));
    EXPECT_EQ(count, 2);
}

#define Q10 "qqqqqqqqqq"
#define Q100 Q10 Q10 Q10 Q10 Q10 Q10 Q10 Q10 Q10 Q10

TEST_F(Masked_log, LineIsCutAt511Characters)
{
    const std::string out = capture([] { vk_pf_log_msg(5, Q100 Q100 Q100 Q100 Q100 Q100 "%d", 1); });
    EXPECT_EQ(out, std::string(510, 'q') + "\n");
}

TEST_F(Masked_log, MessageRegistersSurvive)
{
    uint32_t *mr = plat::utcb().mr;
    for (uint32_t i = 0; i < 5; ++i)
        mr[i] = 0xA0 + i;
    capture([] { vk_pf_log_msg(5, "%d %s", 1, "x"); });
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(mr[i], 0xA0 + i);
}

}  // namespace
