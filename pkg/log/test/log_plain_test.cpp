/*
 * Pins the exact text of the log calls while the log word asks for no masking: where long lines
 * are cut, which levels pass the threshold, and how error and trace lines are framed. Fixture
 * tests start from a log word of 0 and set another where they need one. The threshold that
 * vk_pf_log_msg keeps for the whole process cannot be tested twice in one process, so that case
 * runs a separate task and compares its output.
 */
#include <gtest/gtest.h>

#include <string>

#include "log_capture.h"
#include "vklog/log.h"

namespace {

using log_test::capture;
using log_test::output_of;
using log_test::set_log_word;
using log_test::threshold_word;

class Plain_log : public testing::Test {
protected:
    void SetUp() override { set_log_word(0); }
};

TEST_F(Plain_log, FullLineEndsWithNewline)
{
    // 196 characters already count as a full line: the last one gives way to the newline, which
    // leaves 195, just as for 300.
    const std::string exact(196, 'a');
    EXPECT_EQ(capture([&] { log_msg(2, 5, "%s", exact.c_str()); }), std::string(195, 'a') + "\n");
    const std::string longer(300, 'b');
    EXPECT_EQ(capture([&] { log_msg(2, 5, "%s", longer.c_str()); }), std::string(195, 'b') + "\n");
    // A shorter line gets no newline of its own.
    EXPECT_EQ(capture([] { log_msg(2, 5, "short"); }), "short");
}

TEST_F(Plain_log, PercentInArgumentsIsPrintedAsItIs)
{
    EXPECT_EQ(capture([] { log_msg(2, 3, "file %s\n", "a%db%s"); }), "file a%db%s\n");
    EXPECT_EQ(capture([] { vk_pf_log_msg(3, "file %s\n", "a%db%s"); }), "file a%db%s\n");
}

TEST_F(Plain_log, LogMsgFollowsTheThresholdAtEveryCall)
{
    // A level passes when it is at or above the threshold, so 3 drops level 2 and prints 3, 4 and
    // 5.
    set_log_word(threshold_word(3));
    EXPECT_EQ(capture([] {
                  for (int level = 2; level <= 5; ++level)
                      log_msg(2, level, "%d", level);
              }),
              "345");
    set_log_word(threshold_word(6));
    EXPECT_EQ(capture([] { log_msg(2, 5, "x"); }), "");
    // Bits 8 to 31 are all set as well, and must not disturb the threshold of 1.
    set_log_word(threshold_word(1) | (0xFFFFFF00u & ~(7u << 2)));
    EXPECT_EQ(capture([] { log_msg(2, 1, "y"); }), "y");
}

TEST(Plain_log_process, VkPfThresholdIsReadOncePerProcess)
{
    // Whatever this process has logged before, the task starts afresh.
    set_log_word(threshold_word(0));
    capture([] { vk_pf_log_msg(2, "fills this process's cache"); });
    // "late" is missing although the threshold is 0 by then, because vk_pf_log_msg still goes by
    // 3; log_msg reads the word again and prints.
    EXPECT_EQ(output_of(THRESHOLD_TASK), "345|msg");
}

TEST_F(Plain_log, VkPfFullLineEndsWithNewline)
{
    const std::string longer(600, 'x');
    EXPECT_EQ(capture([&] { vk_pf_log_msg(5, "%s", longer.c_str()); }), std::string(510, 'x') + "\n");
}

TEST_F(Plain_log, ErrorLinesCarryTheLocationPrefix)
{
    const std::string vk = capture([] { vk_pf_log_err("boom %d\n", 7); });
    // rfind with position 0 is a starts-with test. The line number after the colon stays
    // unchecked, so edits above do not break the test.
    EXPECT_EQ(vk.rfind("[log_plain_test.cpp:", 0), 0u) << vk;
    EXPECT_NE(vk.find("/operator()]<err>boom 7\n"), std::string::npos) << vk;
    const std::string lm = capture([] { log_err("bang\n\n"); });
    EXPECT_EQ(lm.rfind("[log_plain_test.cpp:", 0), 0u) << lm;
    EXPECT_NE(lm.find("/operator()] <err> bang\n\n"), std::string::npos) << lm;
}

TEST_F(Plain_log, TraceHelpers)
{
    EXPECT_EQ(capture([] { log_trace_loc("/src/pkg/log/x.cpp", 7, "fn", "v=%d", 3); }),
              "log/x.cpp:7:fn():\nv=3\n");
    EXPECT_EQ(capture([] { log_trace_loc("x.cpp", 1, "fn", "m"); }), "x.cpp:1:fn():\nm\n");
    EXPECT_EQ(capture([] { log_trace_func("fn", "m%d", 1); }), "fn(): m1\n");
    const std::string longer(300, 'c');
    // Unlike log_msg, the cut text is 199 characters long and gets no newline.
    EXPECT_EQ(capture([&] { log_trace_buf("%s", longer.c_str()); }), std::string(199, 'c'));
    set_log_word(threshold_word(7));
    EXPECT_EQ(capture([] { log_printf("%s", "always"); }), "always");
    EXPECT_EQ(capture([] {
                  log_level5("never");
                  log_level1_alt("never");
              }),
              "");
}

}  // namespace
