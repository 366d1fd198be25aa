// Where a TA's image is looked for, and what a query does before the
// pipeline: the kinds in order, the root selector, the image size limit.
#include "util/file_helpers.h"
#include "verify/verify_codes.h"
#include "verify_test_support.h"

namespace {

using namespace warden_test;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class Kinds : public Verify_test {};

TEST_F(Kinds, ImagePathsOfEachKind)
{
    const Tee_uuid u = ta_uuid(0x21);
    const std::string text = uuid_text(u);
    char path[ta_path_size];
    set_root_selector(root_selector_system);
    ASSERT_TRUE(ta_image_path(TA_SYSTEM, u, nullptr, path));
    EXPECT_EQ(std::string(path), "/system/wyx/ta/" + text + ".ta");
    // A selector other than the system one falls back to the vendor root, whatever its value.
    for (int selector : {0, 7, 5}) {
        set_root_selector(selector);
        ASSERT_TRUE(ta_image_path(TA_SYSTEM, u, nullptr, path));
        EXPECT_EQ(std::string(path), "/vendor/wyx/ta/" + text + ".ta") << selector;
    }
    // A third-party image lies in a directory named after its UUID, and the root selector plays no
    // part in its path.
    ASSERT_TRUE(ta_image_path(TA_THIRD, u, nullptr, path));
    EXPECT_EQ(std::string(path), "/data/vendor/wyx/ta/" + text + "/" + text + ".ta");
    EXPECT_FALSE(ta_image_path(TA_SYSTEM, Tee_uuid{}, nullptr, path));
    EXPECT_FALSE(ta_image_path(TA_THIRD, Tee_uuid{}, nullptr, path));
    ASSERT_TRUE(ta_image_path(TA_LEGACY, u, "teeabc", path));
    EXPECT_EQ(std::string(path), "/data/vendor/wyx/teeabc/tee");
    // The name becomes a directory in the path, so an empty one, dots or a slash are refused:
    // "tee/../../x" would otherwise lead to /data/vendor/x/tee, outside the intended tree.
    for (const char *bad : {"", ".", "..", "tee/../../x", "tee/x"})
        EXPECT_FALSE(ta_image_path(TA_LEGACY, u, bad, path)) << bad;
}

TEST_F(Kinds, TheSystemImageWinsOverTheThirdOne)
{
    const Tee_uuid u = ta_uuid(0x22);
    Bytes other_body = body(600);
    install(u, sign(body(), "signer", u, 1), TA_THIRD);
    EXPECT_EQ(get_ta_type(u, package_name), TA_THIRD);
    EXPECT_EQ(query(u), VERIFY_OK);
    // The system image is a broken one: were the third image served, the query would pass.
    install(u, other_body, TA_SYSTEM);
    EXPECT_EQ(get_ta_type(u, package_name), TA_SYSTEM);
    // The broken system image decides the result; there is no second try with the valid third one.
    EXPECT_EQ(query(u), VERIFY_IMAGE_INVALID);
}

TEST_F(Kinds, TheRootSelectorChoosesTheSystemRoot)
{
    const Tee_uuid u = ta_uuid(0x23);
    install(u, sign(body(), "signer", u, 1));  // under "/system"
    EXPECT_EQ(query(u), VERIFY_OK);
    set_root_selector(0);
    // The signed image is still under "/system", but the query now looks under "/vendor" only.
    EXPECT_EQ(query(u), VERIFY_TA_NOT_INSTALLED);
    install(u, sign(body(), "signer", u, 1));  // under "/vendor"
    EXPECT_EQ(query(u), VERIFY_OK);
}

TEST_F(Kinds, QueriesThatNeverReachThePipeline)
{
    EXPECT_EQ(query(ta_uuid(0x24)), VERIFY_TA_NOT_INSTALLED);
    EXPECT_EQ(query(Tee_uuid{}), VERIFY_TA_NOT_INSTALLED);
    Ta_query legacy;
    std::strcpy(legacy.name, "teelegacy");
    EXPECT_EQ(package_query_ta(legacy), VERIFY_TA_NOT_INSTALLED);
    // A failed query leaves no image handle for the caller to use.
    EXPECT_FALSE(legacy.image.is_valid());
}

TEST_F(Kinds, AnImageAboveTheSizeLimitIsNotLoaded)
{
    const Tee_uuid u = ta_uuid(0x25);
    // One byte above the limit and exactly at it: the limit itself is still allowed.
    for (uint32_t size : {vfs_file_ds_max + 1, vfs_file_ds_max}) {
        SCOPED_TRACE(size);
        // Signing appends the trailer, so the body is made shorter by that much and the whole file
        // comes out at the wanted size.
        Bytes image = sign(body(size - ta_trailer::size), "signer", u, 1);
        ASSERT_EQ(image.size(), size);
        install(u, image);
        Ta_query q;
        q.uuid = u;
        const int result = package_query_ta(q);
        EXPECT_EQ(result, size > vfs_file_ds_max ? VERIFY_TA_NOT_INSTALLED : VERIFY_OK);
        EXPECT_EQ(q.image.is_valid(), size <= vfs_file_ds_max);
    }
}

}  // namespace
