// A program whose library was never bound: nothing is encrypted under a
// context that was never keyed, so every call that would fails.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "casket/casket.h"
#include "casket_rig.h"

namespace {

TEST(Unkeyed, NoFileIsMadeOrReadWithoutTheKey)
{
    casket_test::Casket_rig rig(true, false);
    f_clearerr();
    EXPECT_EQ(f_open("plain", O_RDWR | O_CREAT), -1);
    EXPECT_EQ(f_error(), EIO);
    EXPECT_EQ(fc_open("hidden", O_RDWR | O_CREAT), -1);
    EXPECT_EQ(f_error(), EIO);
    char out[257] = {};
    EXPECT_EQ(change_path_to_cipher_path("name", out), -1);
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(in_sst_cipher_data(data, data, 4), -1);
    EXPECT_EQ(in_sst_decipher_data(data, data, 4), -1);
    EXPECT_TRUE(rig.listing().empty());
    // Binding keys both layers.
    ASSERT_EQ(f_init_fs(nullptr), 0);
    EXPECT_TRUE(casket_test::write_new("plain", casket_test::pattern(10)));
    EXPECT_EQ(change_path_to_cipher_path("name", out), 0);
}

}  // namespace
