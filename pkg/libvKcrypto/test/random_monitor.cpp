// Installs the operating system's random words as the secure monitor of a test program.
#include <gtest/gtest.h>

#include "os_random_monitor.h"

namespace {

class Monitor_environment : public testing::Environment {
public:
    void SetUp() override { plat::set_local_kernel(&monitor_); }
    void TearDown() override { plat::set_local_kernel(nullptr); }

private:
    vktest::Os_random_monitor monitor_;
};

const testing::Environment *const kMonitor = testing::AddGlobalTestEnvironment(new Monitor_environment);

}  // namespace
