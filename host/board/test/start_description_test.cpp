/*
 * Feeds small start descriptions to parse_start_description and compares the steps, capabilities
 * and error texts that come back. The parse helper supplies the fixed sets of programs and board
 * services that names are checked against. Good input is examined field by field, bad input
 * through a table of texts with their exact messages. A separate test covers served_only, a filter
 * from text to text.
 */
#include "board/start_description.h"

#include <gtest/gtest.h>

namespace {

using namespace board;

const std::set<std::string> programs = {"a", "b", "c"};
const std::set<std::string> services = {"TZ_sem", "ned_goon_signal"};

std::optional<Start_description> parse(const std::string &text, std::string &error)
{
    return parse_start_description(text, programs, services, error);
}

TEST(Start_description, StepsGatesAndNames)
{
    std::string error;
    auto d = parse("start a one two   # a serves the gate under one name\n"
                   "cap calc_s calc serve\n"
                   "cap TZ_sem board:TZ_sem\n"
                   "\n"
                   "start b\n"
                   "cap calc_c calc\n"
                   "cap ned_goon_signal board:ned_goon_signal\n"
                   "next c\n"
                   "cap calc calc\n"
                   "signal calc 0x43\n",
                   error);
    ASSERT_TRUE(d) << error;
    ASSERT_EQ(d->steps.size(), 4u);
    const Start_step &a = d->steps[0];
    EXPECT_TRUE(a.at_boot);
    EXPECT_EQ(a.program, "a");
    EXPECT_EQ(a.args, (std::vector<std::string>{"one", "two"}));
    ASSERT_EQ(a.caps.size(), 2u);
    EXPECT_EQ(a.caps[0].name, "calc_s");
    EXPECT_EQ(a.caps[0].gate, "calc");
    EXPECT_TRUE(a.caps[0].serve);
    EXPECT_EQ(d->steps[1].caps[0].name, "calc_c");
    EXPECT_FALSE(d->steps[1].caps[0].serve);
    EXPECT_FALSE(d->steps[2].at_boot);
    EXPECT_EQ(d->steps[3].kind, Start_step::Kind::signal);
    EXPECT_EQ(d->steps[3].gate, "calc");
    EXPECT_EQ(d->steps[3].opcode, 0x43u);
    EXPECT_EQ(d->steps[3].line, 10u);
    // Gates with the board: prefix are left out, and calc appears once though three capabilities
    // name it.
    EXPECT_EQ(d->gates, (std::set<std::string>{"calc"}));
}

struct Bad {
    std::string text;
    std::string error;
};
void PrintTo(const Bad &b, std::ostream *os)
{
    *os << b.error;
}

class Refused_descriptions : public testing::TestWithParam<Bad> {};

TEST_P(Refused_descriptions, NameTheLine)
{
    std::string error;
    EXPECT_FALSE(parse(GetParam().text, error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refused_descriptions,
    testing::Values(Bad{"start a\nstart x\n", "line 2: unknown program 'x'"},
                    Bad{"start a\nnext a\n", "line 2: duplicate program 'a'"},
                    Bad{"start a\ncap n g serve\ncap n h\n", "line 3: duplicate capability name 'n'"},
                    Bad{"launch a\n", "line 1: unknown entry 'launch'"},
                    Bad{"start\n", "line 1: 'start' needs a program"},
                    Bad{"cap n g\n", "line 1: 'cap' without a program"},
                    Bad{"start a\ncap n\n", "line 2: 'cap' takes a name, a gate and 'serve'"},
                    Bad{"start a\ncap n g server\n", "line 2: 'cap' takes a name, a gate and 'serve'"},
                    Bad{"start a\ncap memory_client_ns_x g serve\n",
                        "line 2: capability name 'memory_client_ns_x' is longer than 16 bytes"},
                    Bad{"start a\ncap n board:nope\n", "line 2: unknown board service 'board:nope'"},
                    Bad{"start a\ncap n board:TZ_sem serve\n",
                        "line 2: board gate 'board:TZ_sem' cannot be served by a program"},
                    Bad{"start a\ncap n ../g serve\n", "line 2: bad gate name '../g'"},
                    Bad{"start a\ncap n g serve\nstart b\ncap m g serve\n",
                        "line 4: gate 'g' has a server already"},
                    Bad{"start a\ncap n g\n\nstart b\n", "line 2: gate 'g' is served by no program"},
                    Bad{"start a\ncap n g serve\nsignal g\n", "line 3: 'signal' takes a gate and an opcode"},
                    Bad{"start a\ncap n g serve\nsignal g 0x100000000\n", "line 3: bad opcode '0x100000000'"},
                    Bad{"next a\nstart b\n", "line 2: 'start' after the first 'next' or 'signal'"}));

// No line serves h, so "cap y h" goes. The gates g and h2 have a serve line, so their clients
// stay, and the board gate stays without one. Lines that are not capabilities pass through in
// order.
TEST(Served_only, DropsTheCapabilitiesOfGatesNoProgramServes)
{
    EXPECT_EQ(board::served_only("start a\ncap x g serve\ncap y h\ncap z g\ncap s board:TZ_sem\n"
                                 "next b\ncap w h2 serve\ncap v h2\nsignal g 0x43\n"),
              "start a\ncap x g serve\ncap z g\ncap s board:TZ_sem\nnext b\ncap w h2 serve\ncap v h2\n"
              "signal g 0x43\n");
}

}  // namespace
