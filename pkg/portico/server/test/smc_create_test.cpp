// A call object that cannot be made: the first call says so, later ones fail.
#include <gtest/gtest.h>

#include "fake_monitor.h"
#include "smc_call.h"
#include "stdout_capture.h"

namespace {

using namespace gate_test;

TEST(Smc_call, ObjectThatCannotBeMadeFailsEveryCall)
{
    Fake_monitor::instance().fail_create(-12);
    Stdout_capture out;
    EXPECT_EQ(portico::smc_call(portico::smc_id::tick, 0, 0), -1);
    EXPECT_EQ(out.count("<err>failed to create virtual machine, err=-12"), 1u) << out.text();
    Fake_monitor::instance().fail_create(0);
    EXPECT_EQ(portico::smc_call(portico::smc_id::tick, 0, 0), -2);
    EXPECT_EQ(out.count("failed to access virtual machine"), 1u) << out.text();
    EXPECT_EQ(Fake_monitor::instance().calls(portico::smc_id::tick), 0u);
}

}  // namespace
