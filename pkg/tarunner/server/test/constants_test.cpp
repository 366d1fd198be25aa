// The published values the loader speaks: GlobalPlatform results, origins,
// logins and parameter types, and the UUID octet order of RFC 4122.
#include <gtest/gtest.h>

#include <cstring>

#include "support/sessions.h"
#include "tarunner/tee_uuid.h"
#include "tee_internal_api.h"

namespace {

TEST(Published_values, GlobalPlatform)
{
    EXPECT_EQ(TEE_SUCCESS, 0x00000000u);
    EXPECT_EQ(TEE_ERROR_GENERIC, 0xFFFF0000u);
    EXPECT_EQ(TEE_ERROR_BAD_PARAMETERS, 0xFFFF0006u);
    EXPECT_EQ(TEE_ERROR_ITEM_NOT_FOUND, 0xFFFF0008u);
    EXPECT_EQ(TEE_ERROR_NOT_SUPPORTED, 0xFFFF000Au);
    EXPECT_EQ(TEE_ERROR_OUT_OF_MEMORY, 0xFFFF000Cu);
    EXPECT_EQ(TEE_ERROR_COMMUNICATION, 0xFFFF000Eu);
    EXPECT_EQ(TEE_ERROR_SHORT_BUFFER, 0xFFFF0010u);
    EXPECT_EQ(TEE_ERROR_TARGET_DEAD, 0xFFFF3024u);
    EXPECT_EQ(TEE_ORIGIN_API, 1u);
    EXPECT_EQ(TEE_ORIGIN_COMMS, 2u);
    EXPECT_EQ(TEE_ORIGIN_TEE, 3u);
    EXPECT_EQ(TEE_ORIGIN_TRUSTED_APP, 4u);
    EXPECT_EQ(TEE_LOGIN_PUBLIC, 0u);
    EXPECT_EQ(TEE_LOGIN_USER, 1u);
    EXPECT_EQ(TEE_LOGIN_GROUP, 2u);
    EXPECT_EQ(TEE_LOGIN_APPLICATION, 4u);
    EXPECT_EQ(TEE_LOGIN_APPLICATION_USER, 5u);
    EXPECT_EQ(TEE_LOGIN_APPLICATION_GROUP, 6u);
    EXPECT_EQ(TEE_PARAM_TYPE_NONE, 0u);
    EXPECT_EQ(TEE_PARAM_TYPE_VALUE_INPUT, 1u);
    EXPECT_EQ(TEE_PARAM_TYPE_VALUE_OUTPUT, 2u);
    EXPECT_EQ(TEE_PARAM_TYPE_VALUE_INOUT, 3u);
    EXPECT_EQ(TEE_PARAM_TYPE_MEMREF_INPUT, 5u);
    EXPECT_EQ(TEE_PARAM_TYPE_MEMREF_OUTPUT, 6u);
    EXPECT_EQ(TEE_PARAM_TYPE_MEMREF_INOUT, 7u);
    EXPECT_EQ(TEE_PARAM_TYPES(1, 6, 0, 7), 0x7061u);
    EXPECT_EQ(TEE_PARAM_TYPE_GET(0x7061u, 3), 7u);
}

TEST(Published_values, MessageFormatTypes)
{
    // The message format's types and flags (value 1-3, temporary memory 9-11, meta 0x100).
    using namespace loader_test::msg_type;
    EXPECT_EQ(value_input, 1u);
    EXPECT_EQ(value_output, 2u);
    EXPECT_EQ(value_inout, 3u);
    EXPECT_EQ(tmem_input, 9u);
    EXPECT_EQ(tmem_output, 10u);
    EXPECT_EQ(tmem_inout, 11u);
    EXPECT_EQ(meta, 0x100u);
}

// RFC 4122's example f81d4fae-7dec-11d0-a765-00a0c91e6bf6: its octets in the
// block name the UUID whose fields are those digits.
TEST(Uuid, Rfc4122OctetOrder)
{
    const TEE_UUID u = {0xf81d4fae, 0x7dec, 0x11d0, {0xa7, 0x65, 0x00, 0xa0, 0xc9, 0x1e, 0x6b, 0xf6}};
    auto p = loader_test::open_params(u);
    const uint8_t octets[16] = {0xf8, 0x1d, 0x4f, 0xae, 0x7d, 0xec, 0x11, 0xd0,
                                0xa7, 0x65, 0x00, 0xa0, 0xc9, 0x1e, 0x6b, 0xf6};
    uint8_t in_block[16];
    for (int i = 0; i < 8; ++i) {
        in_block[i] = static_cast<uint8_t>(p[0].a >> (8 * i));
        in_block[8 + i] = static_cast<uint8_t>(p[0].b >> (8 * i));
    }
    EXPECT_EQ(std::memcmp(in_block, octets, 16), 0);
    EXPECT_STREQ(VraLoader::uuid_name(u).data(), "f81d4fae7dec11d0a76500a0c91e6bf6");
    // An open naming this UUID asks "VSD" for exactly that name.
    loader_test::Client client;
    loader_test::rig().vsd().clear();
    EXPECT_EQ(client.open(u).ret, TEE_ERROR_ITEM_NOT_FOUND);
    ASSERT_EQ(loader_test::rig().vsd().queries().size(), 1u);
    EXPECT_EQ(loader_test::rig().vsd().queries()[0], "f81d4fae7dec11d0a76500a0c91e6bf6");
}

}  // namespace
