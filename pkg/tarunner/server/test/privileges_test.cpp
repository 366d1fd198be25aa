// The device's policy on the privileges a manifest declares (the driver type
// and the trusted UI's serving side): the file's format, read strictly; the
// built-in default when there is no file; and launches of TAs listed or not
// for what they declare.
#include <gtest/gtest.h>

#include <filesystem>

#include "loader.h"
#include "outside/rom_namespace.h"
#include "outside/server_thread.h"
#include "platform/env.h"
#include "support/loader_rig.h"
#include "support/sessions.h"
#include "ta_privileges.h"
#include "tarunner/tee_uuid.h"

namespace {

using namespace VraLoader;
using namespace loader_test;

const TEE_UUID listed_driver = {0xba37cfb1, 0xd8bf, 0x11e7, {0xb4, 0x2e, 0x06, 0x04, 0x00, 0xef, 0x53, 0x15}};
const TEE_UUID some_uuid = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};

TEST(Privilege_policy, FileFormat)
{
    using namespace privilege;
    const std::string uuid = "0123456789abcdef0123456789abcdef";  // some_uuid
    struct Row {
        const char *what;
        std::string text;
        const char *error;  // null: parses
        unsigned listed;    // for some_uuid
    };
    const Row rows[] = {
        {"empty", "", nullptr, 0},
        {"comments and blank lines", "# nothing\n\n   \t\n", nullptr, 0},
        {"both privileges", uuid + " driver tui_server # a comment\n", nullptr, driver | tui_server},
        {"one, with CR LF", uuid + " tui_server\r\n", nullptr, tui_server},
        {"another TA's line", "ba37cfb1d8bf11e7b42e060400ef5315 driver\n", nullptr, 0},
        {"upper-case digits", "0123456789ABCDEF0123456789ABCDEF driver", "line 1: '0123456789ABCDEF", 0},
        {"dashed form", "01234567-89ab-cdef-0123-456789abcdef driver", "line 1: '01234567-89ab", 0},
        {"31 digits", uuid.substr(1) + " driver", "line 1: '", 0},
        {"no privilege", "\n" + uuid, "line 2: no privilege", 0},
        {"unknown privilege", uuid + " root", "line 1: unknown privilege 'root'", 0},
        {"privilege twice", uuid + " driver driver", "line 1: privilege 'driver' listed twice", 0},
        {"TA twice", uuid + " driver\n" + uuid + " tui_server\n", "line 2: ", 0},
        {"bytes of no text", std::string("\0\xff\x01 driver", 10), "line 1: ", 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        std::string error;
        auto policy = Privilege_policy::parse(r.text, error);
        if (!r.error) {
            // Must stop the test here, as the next line dereferences the policy.
            ASSERT_TRUE(policy) << error;
            EXPECT_EQ(policy->listed(some_uuid), r.listed);
        } else {
            EXPECT_FALSE(policy);
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(error.rfind(r.error, 0), 0u) << error;
        }
    }
}

TEST(Privilege_policy, DeviceFileOrTheBuiltInDefault)
{
    rig();
    EXPECT_EQ(device_privilege_policy().listed(test_driver_uuid), privilege::driver) << "the tests' file";
    EXPECT_EQ(device_privilege_policy().listed(listed_driver), 0u);

    // Without the file the two answers swap: the UUID of the built-in default is now listed and
    // the one from the tests' file is not. This also shows that the policy follows the current
    // "rom" capability at each call and is not kept from the first one.
    plat::env_set_cap("rom", plat::invalid_cap);
    EXPECT_EQ(device_privilege_policy().listed(listed_driver), privilege::driver) << "no file: the default";
    EXPECT_EQ(device_privilege_policy().listed(test_driver_uuid), 0u);

    // A file with a bad line grants nothing.
    outside::Rom_namespace bad(std::filesystem::temp_directory_path() / "no such directory");
    // The first line alone would list listed_driver, and so would the built-in default. The 0
    // expected below therefore rules out two things at once: keeping the lines before the bad one,
    // and falling back to the default when a file exists but does not parse.
    const std::string text = "ba37cfb1d8bf11e7b42e060400ef5315 driver\n0102 driver\n";
    bad.add_file(privileges_file, {text.begin(), text.end()});
    outside::Server_thread serving;
    plat::env_set_cap("rom", serving.add(&bad));
    EXPECT_EQ(device_privilege_policy().listed(listed_driver), 0u);
    // Serving ends before the namespace object goes out of scope, and "rom" is put back because
    // the environment is shared with the tests that run later.
    serving.stop();
    rig().restore("rom");
}

// Launches of TAs by what they declare and what the tests' file lists.
TEST(Privilege_policy, LaunchOnlyWhatIsListed)
{
    struct Row {
        const char *what;
        TEE_UUID uuid;
        bool starts;
    };
    // A TA starts when all it declares is listed. Being listed for more than it declares does no
    // harm (second row), while one missing privilege out of two is enough to refuse it (last row).
    const Row rows[] = {
        {"declares nothing, not listed", echo_uuid, true},
        {"declares nothing, listed", test_vra_uuid, true},
        {"driver, listed", test_driver_uuid, true},
        {"driver, not listed", sample_uuid(0x11), false},
        {"TUI server, listed", sample_uuid(0x12), true},
        {"TUI server, not listed", sample_uuid(0x13), false},
        {"driver and TUI server, listed only for the TUI", sample_uuid(0x14), false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Emptied for each row, so that the check for a refused TA sees only what its own launch
        // asked for.
        rig().sst().clear();
        Task_ref task = launch(r.uuid);
        EXPECT_EQ(static_cast<bool>(task), r.starts);
        // An empty reference means the launch was refused; a task that did start is ended here so
        // that it does not run on into the next row.
        if (task)
            task->terminate();
        else
            EXPECT_TRUE(rig().sst().requests().empty()) << "nothing made for a refused TA";
    }
    rig().sst().clear();
}

TEST(Privilege_policy, ARefusedTaIsNotFoundForItsClient)
{
    // The same TA as the unlisted TUI server in the launch table. Its client gets an ordinary
    // lookup failure from the loader, with nothing that tells of a privilege.
    Client client;
    Block_result o = client.open(sample_uuid(0x13));
    EXPECT_EQ(o.ret, TEE_ERROR_ITEM_NOT_FOUND);
    EXPECT_EQ(o.origin, TEE_ORIGIN_TEE);
}

}  // namespace
