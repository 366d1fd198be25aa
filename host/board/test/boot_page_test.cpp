/*
 * Pins the byte offsets at which make_boot_page places configuration values and secrets, then
 * follows the secrets file through creation, reuse and damage. The layout test fills each array
 * with its own byte value and reads both ends of it, so a field that moves shows up. The file test
 * works in a temporary directory that it removes at its end.
 */
#include "board/boot_page.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

using namespace board;

uint32_t le32(const std::array<uint8_t, boot_page_size> &p, size_t off)
{
    // Widening each byte first keeps the shift by 24 unsigned; a byte of 0x80 or more promoted to
    // int would reach the sign bit.
    return uint32_t{p[off]} | uint32_t{p[off + 1]} << 8 | uint32_t{p[off + 2]} << 16 |
           uint32_t{p[off + 3]} << 24;
}

TEST(Boot_page, FieldsWhereTheKeyServerReadsThem)
{
    Device_config c;
    // Bit 32 is set so that both halves show: 0xc0 at 0x1ec and 1 at 0x1f0.
    c.boot_flags = 0x1'000000c0;
    c.chip_hw_code = 0x1234;
    c.device_data.fill(0xdd);
    c.psn = {1, 2, 3, 4, 5};
    Boot_secrets s;
    s.rpmb_key.fill(0xaa);
    s.root_key.fill(0xbb);
    s.field_b.fill(0xcc);
    auto p = make_boot_page(c, s);
    EXPECT_EQ(le32(p, 0x100), 0x434d4254u);
    EXPECT_EQ(le32(p, 0x300), 0x434d4254u);
    EXPECT_EQ(p[0x1cc], 0xdd);
    EXPECT_EQ(p[0x1eb], 0xdd);
    EXPECT_EQ(le32(p, 0x1ec), 0xc0u);
    EXPECT_EQ(le32(p, 0x1f0), 1u);
    EXPECT_EQ(le32(p, 0x1f4), 0x1234u);
    EXPECT_EQ(p[0x308], 0xaa);
    EXPECT_EQ(p[0x327], 0xaa);
    EXPECT_EQ(p[0x328], 0xbb);
    EXPECT_EQ(p[0x337], 0xbb);
    EXPECT_EQ(p[0x338], 0xcc);
    EXPECT_EQ(p[0x357], 0xcc);
    EXPECT_EQ(le32(p, 0x358), 32u);
    EXPECT_EQ(le32(p, 0x35c), 16u);
    EXPECT_EQ(le32(p, 0x360), 5u);
    EXPECT_EQ(p[0x364], 1);
    EXPECT_EQ(p[0x368], 5);
    EXPECT_EQ(p[0x369], 0);
}

TEST(Boot_page, SecretsAreMadeOnceAndKeptPrivate)
{
    char tmpl[] = "/tmp/boot_page_test_XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    std::string error;
    auto first = load_boot_secrets(dir / "secrets", error);
    ASSERT_TRUE(first) << error;
    struct stat st;
    ASSERT_EQ(::stat((dir / "secrets").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto again = load_boot_secrets(dir / "secrets", error);
    ASSERT_TRUE(again);
    EXPECT_EQ(first->root_key, again->root_key);
    EXPECT_EQ(first->rpmb_key, again->rpmb_key);
    auto other = load_boot_secrets(dir / "other", error);
    ASSERT_TRUE(other);
    EXPECT_NE(first->root_key, other->root_key);
    // A file cut to 10 bytes must make the load fail instead of yielding fresh secrets.
    std::filesystem::resize_file(dir / "secrets", 10);
    EXPECT_FALSE(load_boot_secrets(dir / "secrets", error));
    std::filesystem::remove_all(dir);
}

}  // namespace
