// The client API's names and values against the published GlobalPlatform
// TEE Client API values, and its types' shapes.
#include <gtest/gtest.h>

#include <type_traits>

#include "tee_client_api.h"

namespace {

// Checks the client header in two ways. Values are compared at run time, one table row per
// constant, so a mismatch is reported by name and the rest are still checked. Types, sizes and
// offsets are compared while compiling, so a wrong layout stops the build instead of failing a
// test. The expected numbers are written out by hand and must never be taken from the header, or a
// value would be compared with itself.
struct Constant {
    const char *name;
    uint64_t value;
    uint64_t published;
};

// Builds one row. The # operator turns the argument into text without expanding it, so the row
// carries the constant's name even if that is a macro. The cast to 64 bits also exposes a wrong
// sign: a negative 32-bit 0xFFFF0000 would widen to 0xFFFFFFFFFFFF0000 and not match.
#define PUBLISHED(name, value)                                                                               \
    Constant                                                                                                 \
    {                                                                                                        \
#name, static_cast < uint64_t>(name), value                                                          \
    }

TEST(Client_api, ConstantsHaveThePublishedValues)
{
    // The last two rows check the packing of parameter types, four bits each with the first
    // lowest: 1, 6, 0 and 0xC give 0xC061, and four times 0xF fills 16 bits.
    const Constant constants[] = {
        PUBLISHED(TEEC_SUCCESS, 0x00000000),
        PUBLISHED(TEEC_ERROR_GENERIC, 0xFFFF0000),
        PUBLISHED(TEEC_ERROR_ACCESS_DENIED, 0xFFFF0001),
        PUBLISHED(TEEC_ERROR_CANCEL, 0xFFFF0002),
        PUBLISHED(TEEC_ERROR_ACCESS_CONFLICT, 0xFFFF0003),
        PUBLISHED(TEEC_ERROR_EXCESS_DATA, 0xFFFF0004),
        PUBLISHED(TEEC_ERROR_BAD_FORMAT, 0xFFFF0005),
        PUBLISHED(TEEC_ERROR_BAD_PARAMETERS, 0xFFFF0006),
        PUBLISHED(TEEC_ERROR_BAD_STATE, 0xFFFF0007),
        PUBLISHED(TEEC_ERROR_ITEM_NOT_FOUND, 0xFFFF0008),
        PUBLISHED(TEEC_ERROR_NOT_IMPLEMENTED, 0xFFFF0009),
        PUBLISHED(TEEC_ERROR_NOT_SUPPORTED, 0xFFFF000A),
        PUBLISHED(TEEC_ERROR_NO_DATA, 0xFFFF000B),
        PUBLISHED(TEEC_ERROR_OUT_OF_MEMORY, 0xFFFF000C),
        PUBLISHED(TEEC_ERROR_BUSY, 0xFFFF000D),
        PUBLISHED(TEEC_ERROR_COMMUNICATION, 0xFFFF000E),
        PUBLISHED(TEEC_ERROR_SECURITY, 0xFFFF000F),
        PUBLISHED(TEEC_ERROR_SHORT_BUFFER, 0xFFFF0010),
        PUBLISHED(TEEC_ERROR_EXTERNAL_CANCEL, 0xFFFF0011),
        PUBLISHED(TEEC_ERROR_TARGET_DEAD, 0xFFFF3024),
        PUBLISHED(TEEC_ORIGIN_API, 1),
        PUBLISHED(TEEC_ORIGIN_COMMS, 2),
        PUBLISHED(TEEC_ORIGIN_TEE, 3),
        PUBLISHED(TEEC_ORIGIN_TRUSTED_APP, 4),
        PUBLISHED(TEEC_LOGIN_PUBLIC, 0),
        PUBLISHED(TEEC_LOGIN_USER, 1),
        PUBLISHED(TEEC_LOGIN_GROUP, 2),
        PUBLISHED(TEEC_LOGIN_APPLICATION, 4),
        PUBLISHED(TEEC_LOGIN_USER_APPLICATION, 5),
        PUBLISHED(TEEC_LOGIN_GROUP_APPLICATION, 6),
        PUBLISHED(TEEC_NONE, 0),
        PUBLISHED(TEEC_VALUE_INPUT, 1),
        PUBLISHED(TEEC_VALUE_OUTPUT, 2),
        PUBLISHED(TEEC_VALUE_INOUT, 3),
        PUBLISHED(TEEC_MEMREF_TEMP_INPUT, 5),
        PUBLISHED(TEEC_MEMREF_TEMP_OUTPUT, 6),
        PUBLISHED(TEEC_MEMREF_TEMP_INOUT, 7),
        PUBLISHED(TEEC_MEMREF_WHOLE, 0xC),
        PUBLISHED(TEEC_MEMREF_PARTIAL_INPUT, 0xD),
        PUBLISHED(TEEC_MEMREF_PARTIAL_OUTPUT, 0xE),
        PUBLISHED(TEEC_MEMREF_PARTIAL_INOUT, 0xF),
        PUBLISHED(TEEC_MEM_INPUT, 1),
        PUBLISHED(TEEC_MEM_OUTPUT, 2),
        PUBLISHED(TEEC_CONFIG_PAYLOAD_REF_COUNT, 4),
        PUBLISHED(TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_MEMREF_WHOLE),
                  0xC061),
        PUBLISHED(TEEC_PARAM_TYPES(0xF, 0xF, 0xF, 0xF), 0xFFFF),
    };
    for (const Constant &c : constants)
        EXPECT_EQ(c.value, c.published) << c.name;
}

TEST(Client_api, TypesHaveTheirShapes)
{
    static_assert(std::is_same_v<TEEC_Result, uint32_t>);
    static_assert(sizeof(TEEC_UUID) == 16);
    // With the first field's 4 bytes, 2 + 2 + 8 make up the 16 above, so there is no padding.
    static_assert(offsetof(TEEC_UUID, timeMid) == 4 && offsetof(TEEC_UUID, timeHiAndVersion) == 6 &&
                  offsetof(TEEC_UUID, clockSeqAndNode) == 8);
    static_assert(sizeof(TEEC_Value) == 8 && offsetof(TEEC_Value, b) == 4);
    static_assert(std::is_same_v<decltype(TEEC_TempMemoryReference::size), size_t>);
    static_assert(std::is_same_v<decltype(TEEC_RegisteredMemoryReference::offset), size_t>);
    static_assert(offsetof(TEEC_Operation, started) == 0 && offsetof(TEEC_Operation, paramTypes) == 4);
    // Ties the array's length to the constant, so neither can change alone.
    static_assert(std::extent_v<decltype(TEEC_Operation::params)> == TEEC_CONFIG_PAYLOAD_REF_COUNT);
    static_assert(offsetof(TEEC_SharedMemory, buffer) == 0);
    // The assertions above were settled by the compiler; at run time there is nothing left to
    // check.
    SUCCEED();
}

}  // namespace
