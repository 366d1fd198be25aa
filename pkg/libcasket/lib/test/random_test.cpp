// A nonce draw that fails fails the create: no file is made under a zero or
// stale nonce. The library's generator is seeded at its first draw, the
// create's, so this runs in a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "board/smc_ids.h"
#include "casket/casket.h"
#include "casket_rig.h"
#include "storage_rig.h"

namespace {

TEST(Random, AFailedNonceDrawFailsTheCreate)
{
    casket_test::Casket_rig rig;
    auto &monitor = storage_test::Storage_rig::instance().monitor();
    monitor.set_fault(board::smc::random_word, [](const auto &) {
        return std::optional<plat::Kernel_reply>(plat::Kernel_reply{-5, 0});
    });
    f_clearerr();
    EXPECT_EQ(f_open("nonce", O_RDWR | O_CREAT), -1);
    EXPECT_EQ(f_error(), EIO);
    EXPECT_TRUE(rig.listing().empty());
    monitor.set_fault(board::smc::random_word, {});
    EXPECT_TRUE(casket_test::write_new("nonce", casket_test::pattern(10)));
    EXPECT_EQ(rig.listing(), std::vector<std::string>{"nonce"});
}

}  // namespace
