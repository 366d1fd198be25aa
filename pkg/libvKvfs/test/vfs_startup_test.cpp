// The client before the device is ready, in a process of its own: no
// semaphore service, then no window, then one that is too small.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "sem_service.h"
#include "test_device.h"
#include "vkvfs/vfs.h"
#include "vkvfs/window.h"

namespace {

TEST(Vfs_startup, CommandsFailUntilTheDeviceIsReadyThenWork)
{
    svc_fakes::Test_device device(false);

    testing::internal::CaptureStdout();
    EXPECT_EQ(ZEVO_VFS_open("/f", 0102, 0600), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("<err>failed to create vfs lock\n"), std::string::npos) << out;
    EXPECT_NE(out.find("<err>invalid vfs lock\n"), std::string::npos) << out;
    char buf[4];
    // Failures are never reported as a count or a handle.
    EXPECT_EQ(ZEVO_VFS_read(3, buf, sizeof buf), -1);
    EXPECT_EQ(ZEVO_VFS_size(3), -1);
    EXPECT_EQ(ZEVO_VFS_opendir("/"), 0u);

    // The semaphore service comes late: the lock is created at the next command.
    svc_fakes::Sem_service sem;
    EXPECT_EQ(ZEVO_VFS_open("/f", 0102, 0600), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), ENXIO);  // the normal world has not given its window yet

    device.gate().give_window(vkvfs::window_min - 1);
    EXPECT_EQ(ZEVO_VFS_open("/f", 0102, 0600), -1);
    EXPECT_EQ(ZEVO_VFS_errno(), ENXIO);
    EXPECT_EQ(device.gate().doorbells(), 0u);

    device.gate().give_window(vkvfs::window_min);
    const int fd = ZEVO_VFS_open("/f", 0102, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ZEVO_VFS_write(fd, "ok", 2), 2);
    EXPECT_EQ(ZEVO_VFS_close(fd), 0);
}

}  // namespace
