/*
 * Looks a TA's UUID up in a fixed table of image paths, which has real entries only where
 * VK_BUILTIN_TEST_TAS is defined and otherwise just its end marker.
 */
#include "builtin_tas.h"

#include "tarunner/tee_uuid.h"

namespace VraLoader {
namespace {

struct Builtin_ta {
    TEE_UUID uuid;
    const char *path;
};

#ifdef VK_BUILTIN_TEST_TAS
constexpr Builtin_ta builtin_test_tas[] = {
    {{0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x80}}, "rom/test_vra"},
    {{0x01020304, 0x0506, 0x0708, {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x81}}, "rom/test_vra_client"},
    {{0x01020304, 0x0506, 0x0708, {0x99, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x90}}, "rom/test_driver"},
    {{}, nullptr},
};
#else
constexpr Builtin_ta builtin_test_tas[] = {{{}, nullptr}};
#endif

}  // namespace

const char *builtin_test_ta_path(const TEE_UUID &uuid)
{
    // The null path of the last row ends the walk, so a new entry must go before that row.
    for (const Builtin_ta *t = builtin_test_tas; t->path; ++t)
        if (uuid_equal(t->uuid, uuid))
            return t->path;
    return nullptr;
}

}  // namespace VraLoader
