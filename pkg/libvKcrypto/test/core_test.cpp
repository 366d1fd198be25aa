/*
 * Checks the library's core helpers through their public calls: opening and closing, diagnostics
 * on stdout, memory clearing, constant-time comparison, list splitting, time and byte dumps.
 * Printed output is examined by capturing stdout around the call and comparing the text, while the
 * rest is judged by return codes and output arguments. The open state belongs to the whole
 * process, so the test that opens the core closes it again before it ends. The stack test works
 * differently: it paints memory below its own frame and then counts how much of it the library has
 * zeroed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vkcrypto/core.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The configuration strings are program-wide, so their sequence is one test.
TEST(Core, OpenAndCloseFollowTheConfiguration)
{
    // The refused open prints its reason to stdout. GetCapturedStdout also ends the capture, and
    // only one capture can be active at a time, so each CaptureStdout needs its matching call.
    CaptureStdout();
    EXPECT_EQ(psCoreInit("YNNY"), -1);
    const std::string mismatch = GetCapturedStdout();
    EXPECT_NE(mismatch.find("psError "), std::string::npos);
    EXPECT_NE(mismatch.find("Core config mismatch.\nLibrary: YNNN\nCurrent: YNNY\n"), std::string::npos);

    // Three results are told apart here: -1 for a configuration that does not match, 0 for the
    // call that opens the core, and 1 when it was open already.
    EXPECT_EQ(psCoreInit("YNNN"), 0) << "a refused open leaves the core closed";
    EXPECT_EQ(psCoreInit("YNNN"), 1);
    EXPECT_EQ(psCoreInit("anything"), 1) << "an open core is not compared again";
    psCoreShutdown();
    // Getting 0 again, not 1, shows that one shutdown closes the core even after several
    // successful init calls.
    EXPECT_EQ(psCoreInit("YNNN"), 0);
    psCoreShutdown();

    CaptureStdout();
    EXPECT_EQ(psCryptoOpen("YYNNNNY"), -1);
    EXPECT_NE(GetCapturedStdout().find("Crypto config mismatch.\nLibrary: YYNNNNN\nCurrent: YYNNNNY\n"),
              std::string::npos);
    EXPECT_EQ(psCoreInit("YNNN"), 0) << "a refused crypto open opens no core";
    psCoreShutdown();
}

TEST(Core, AssertPrintsAndContinues)
{
    CaptureStdout();
    const int *nothing = nullptr;
    // The macro prints the line it stands on, so the psAssert must stay directly below this one. A
    // line inserted between them breaks the expected text; errorLine further down has the same
    // tie.
    const int assertLine = __LINE__ + 1;
    const bool held = psAssert(nothing != NULL);
    const bool fine = psAssert(1 + 1 == 2);
    const std::string printed = GetCapturedStdout();
    EXPECT_FALSE(held);
    EXPECT_TRUE(fine);
    EXPECT_EQ(printed,
              std::string("psAssert ") + __FILE__ + ":" + std::to_string(assertLine) + " nothing != NULL\n");

    CaptureStdout();
    const int errorLine = __LINE__ + 1;
    psErrorInt("value %d", 42);
    const std::string error = GetCapturedStdout();
    EXPECT_EQ(error, std::string("psError ") + __FILE__ + ":" + std::to_string(errorLine) + " value 42\n");
}

TEST(Core, MemsetClearsAtMostTheDestination)
{
    unsigned char buf[16];
    std::memset(buf, 0xAB, sizeof buf);
    // The second argument is the size of the destination and the last the count asked for. Asking
    // for 16 bytes with a destination of 8 clears just buf[0] to buf[7] and still returns 0.
    EXPECT_EQ(memset_s(buf, 8, 0, 16), 0);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(buf[i], i < 8 ? 0 : 0xAB) << i;
    // Here the count is the smaller one, so 4 bytes are set and buf[4] keeps the zero from the
    // first call.
    EXPECT_EQ(memset_s(buf, 16, 0x11, 4), 0);
    EXPECT_EQ(buf[3], 0x11);
    EXPECT_EQ(buf[4], 0);
}

TEST(Core, ConstTimeDiffIsTheOrOfDifferences)
{
    const unsigned char a[] = {1, 2, 3, 4};
    const unsigned char b[] = {1, 2, 3, 4};
    const unsigned char c[] = {0x81, 2, 3, 5};
    EXPECT_EQ(psConstTimeDiff(a, b, 4), 0);
    // 1 ^ 0x81 is 0x80 and 4 ^ 5 is 0x01. Both bits must survive into the result, so a difference
    // in the first byte is not lost when later bytes match.
    EXPECT_EQ(psConstTimeDiff(a, c, 4), 0x80 | 0x01);
    EXPECT_EQ(psConstTimeDiff(a, c, 0), 0);
}

struct Stack_range {
    uintptr_t low;
    uintptr_t high;
};

// Fills 32 KiB of the stack just below the caller's frame with a pattern and
// tells where they lie.
[[gnu::noinline]] void paint_stack(Stack_range &painted)
{
    // Without volatile the compiler could drop these stores, since nothing in the function reads
    // them back. noinline gives the array a frame of its own, which is released on return but
    // keeps the pattern.
    volatile unsigned char area[32768];
    for (auto &b : area)
        b = 0xA5;
    painted.low = reinterpret_cast<uintptr_t>(&area[0]);
    painted.high = painted.low + sizeof area;
}

// Each step of the clearing zeroes 32 bytes of its own frame, so at least len
// bytes below the caller read zero afterwards; the other words of the frames
// (return addresses, saved registers) hold few zero bytes.
TEST(Core, ClearStackZeroesTheStackBelowItsCaller)
{
    psClearStack(0);
    for (unsigned len : {1024u, 4096u}) {
        // Painted afresh for each length, because zeros left by the previous round would be
        // counted again.
        Stack_range painted{};
        paint_stack(painted);
        psClearStack(len);
        size_t zeros = 0;
        for (uintptr_t p = painted.low; p < painted.high; ++p)
            zeros += *reinterpret_cast<volatile unsigned char *>(p) == 0;
        EXPECT_GE(zeros, len);
    }
}

struct Split_case {
    const char *text;
    std::vector<std::string> items;
};

TEST(Core, SplitListKeepsEmptyPieces)
{
    const Split_case cases[] = {
        {"a,,b,", {"a", "", "b", ""}},
        {"one", {"one"}},
        {",", {"", ""}},
        {"rsa,ecc,dh", {"rsa", "ecc", "dh"}},
    };
    for (const Split_case &c : cases) {
        psListItem_t *list = nullptr;
        ASSERT_EQ(psSplitList(nullptr, c.text, ',', &list), 0) << c.text;
        std::vector<std::string> got;
        for (psListItem_t *node = list; node != nullptr; node = node->next) {
            EXPECT_EQ(node->len, static_cast<int32_t>(std::strlen(node->item)));
            got.emplace_back(node->item);
        }
        EXPECT_EQ(got, c.items) << c.text;
        psFreeList(list);
    }
    // A non-null start value makes it visible that the refused call sets the output to null. The
    // pointer is never followed.
    psListItem_t *list = reinterpret_cast<psListItem_t *>(0x1);
    EXPECT_EQ(psSplitList(nullptr, "", ',', &list), PS_ARG_FAIL);
    EXPECT_EQ(list, nullptr);
    psFreeList(nullptr);
}

TEST(Core, DiffMsecsBorrowsASecond)
{
    // The earlier time comes first. One second minus 800000 microseconds leaves 200 ms, and
    // swapping the arguments gives the same amount with a negative sign.
    EXPECT_EQ(psDiffMsecs({5, 900000}, {6, 100000}), 200);
    EXPECT_EQ(psDiffMsecs({5, 0}, {5, 999000}), 999);
    EXPECT_EQ(psDiffMsecs({6, 100000}, {5, 900000}), -200);
}

TEST(Core, GetTimeReadsTheMonotonicClock)
{
    // Neither field can keep -5 and pass, so the checks below also prove that both were written.
    psTime_t t{-5, -5};
    const int32_t seconds = psGetTime(&t, nullptr);
    ASSERT_GE(seconds, 0);
    EXPECT_EQ(t.sec, seconds);
    // The clock is reported in whole milliseconds, although the field counts microseconds.
    EXPECT_EQ(t.usec % 1000, 0);
    EXPECT_LT(t.usec, 1000000);
    EXPECT_GE(psGetTime(nullptr, nullptr), seconds);
}

TEST(Core, TraceBytesWithTitle)
{
    unsigned char data[20];
    for (int i = 0; i < 20; ++i)
        data[i] = static_cast<unsigned char>(0x41 + i);
    // Byte 17 is the second of the second row. Being unprintable, it appears as 01 in the hex
    // column and as a dot in the text column.
    data[17] = 0x01;
    CaptureStdout();
    psTraceBytes("key id", data, 20);
    const std::string out = GetCapturedStdout();
    // Twenty bytes make one full row of 16 and one of 4. The 12 absent bytes are padded with three
    // spaces each, which keeps the text column aligned.
    const std::string expected = "psTraceBytes(key id, 20);"
                                 "\n0x0000:41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50   ABCDEFGHIJKLMNOP"
                                 "\n0x0010:51 01 53 54 " +
                                 std::string(12 * 3, ' ') + "  Q.ST\n";
    EXPECT_EQ(out, expected);
}

TEST(Core, TraceBytesAsCString)
{
    unsigned char data[17];
    for (int i = 0; i < 17; ++i)
        data[i] = static_cast<unsigned char>(i);
    CaptureStdout();
    psTraceBytes(nullptr, data, 17);
    // With no title the dump is a series of C string literals, 16 bytes to a line, opened by an
    // empty one. Byte 17 therefore starts a literal of its own.
    std::string expected = "\"\"\n\"";
    for (int i = 0; i < 16; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", i);
        expected += hex;
    }
    expected += "\"\n\"\\x10\"\n";
    EXPECT_EQ(GetCapturedStdout(), expected);
}

}  // namespace
