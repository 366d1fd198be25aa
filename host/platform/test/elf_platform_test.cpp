// The platform's ELF kind is the kind this build produces: the test's own
// executable carries it.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "platform/elf_platform.h"

namespace {

using namespace plat::elf;

TEST(Elf_platform, OwnExecutableIsOfThePlatformsKind)
{
    std::ifstream in("/proc/self/exe", std::ios::binary);
    std::vector<unsigned char> h(20);  // identification, type and machine
    ASSERT_TRUE(in.read(reinterpret_cast<char *>(h.data()), static_cast<std::streamsize>(h.size())));
    ASSERT_EQ(std::vector<unsigned char>(h.begin(), h.begin() + 4),
              (std::vector<unsigned char>{0x7f, 'E', 'L', 'F'}));
    EXPECT_EQ(h[EI_CLASS], platform_class);
    EXPECT_EQ(h[EI_DATA], platform_data);
    // e_machine follows the 16-byte identification in both classes.
    const unsigned machine = platform_data == data_le ? h[18] | h[19] << 8 : h[18] << 8 | h[19];
    EXPECT_EQ(machine, platform_machine);
}

}  // namespace
