// The binding to a storage client and its key: names and their limits, a
// rebind, two clients that cannot read each other's files, and the key and
// root-path calls.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "casket/casket.h"
#include "casket_rig.h"
#include "outside_view.h"
#include "partition_client.h"

namespace {

using casket_test::Bytes;
using casket_test::Casket_rig;
using casket_test::pattern;

class Binding : public testing::Test {
protected:
    ~Binding() override { f_init_fs(nullptr); }
    // Whether another program could open the partition now.
    bool free_for_others(const char *name)
    {
        storage_test::Partition_client other(rig.server().gate(name));
        const int label = other.open().label;
        if (label == 0)
            other.close();
        return label == 0;
    }
    Casket_rig rig;
};

TEST_F(Binding, NamesAndTheirLimits)
{
    EXPECT_EQ(f_init_fs(std::string(31, 'n').c_str()), 1);  // a name that fits, but no such client
    EXPECT_EQ(f_init_fs(std::string(32, 'n').c_str()), -2);
    EXPECT_EQ(f_init_fs("no_such_client"), 1);
    // None of these changed the binding.
    ASSERT_TRUE(casket_test::write_new("still", pattern(10)));
    EXPECT_EQ(rig.listing("sst_client"), std::vector<std::string>{"still"});
    EXPECT_EQ(f_init_fs(nullptr), 0);
    EXPECT_EQ(f_init_fs("sst_client"), 0);
    EXPECT_EQ(start_with("/L2/x", "/L2/"), 1);
    EXPECT_EQ(start_with("/L2", "/L2/"), 0);
    EXPECT_EQ(start_with(nullptr, "/L2/"), 0);
    EXPECT_EQ(f_close_fs(nullptr), 0);
    EXPECT_EQ(fs_close_private(nullptr), 0);
}

TEST_F(Binding, ARebindWaitsUntilNoFileIsOpen)
{
    const int fd = f_open("held", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(f_init_fs("other_ta"), -16);
    EXPECT_EQ(f_init_fs("sst_client"), 0);  // the same client: nothing to wait for
    ASSERT_EQ(f_close(fd), 0);
    ASSERT_EQ(f_init_fs("other_ta"), 0);
    const Bytes data = pattern(100);
    ASSERT_TRUE(casket_test::write_new("theirs", data));
    EXPECT_EQ(rig.listing("other_ta"), std::vector<std::string>{"theirs"});
    // Both layers took the other client's key.
    const auto v =
        casket_test::decrypt_outside(rig.stored("theirs", "other_ta"),
                                     Bytes(casket_test::test_label.begin(), casket_test::test_label.end()),
                                     Casket_rig::file_key("other_ta"));
    EXPECT_EQ(v.data, data);
    char name[257] = {};
    ASSERT_EQ(change_path_to_cipher_path("n", name), 0);
    EXPECT_EQ(name, casket_test::hex(casket_test::ctr_outside(Bytes{'n'}, Casket_rig::file_key("other_ta"),
                                                              Bytes(16, 0))));
}

TEST_F(Binding, TwoClientsCannotReadEachOthersFiles)
{
    const Bytes data = pattern(500);
    ASSERT_TRUE(casket_test::write_new("secret", data));
    const int fd = fc_open("hidden", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fc_write(fd, data.data(), 500), 500);
    ASSERT_EQ(fc_close(fd), 0);

    ASSERT_EQ(f_init_fs("other_ta"), 0);
    // No name reaches the other partition.
    for (const char *path : {"../sst_client/secret", "/L2/../sst_client/secret", "./../sst_client/secret"}) {
        EXPECT_EQ(f_open(path, O_RDONLY), -1) << path;
        EXPECT_EQ(f_exist(path), 0) << path;
    }
    EXPECT_EQ(fc_exist("hidden"), 0);  // another key, another enciphered name
    // The file itself, moved over by the normal world, opens but does not
    // give the data: it is under the other client's key.
    rig.store("secret", rig.stored("secret"), "other_ta");
    const Bytes seen = casket_test::read_all("secret");
    EXPECT_EQ(seen.size(), data.size());
    EXPECT_NE(seen, data);
}

TEST_F(Binding, KeyAndRootPathCalls)
{
    uint8_t key[32] = {};
    ASSERT_EQ(l2_get_huk(key, 32), 0);
    EXPECT_EQ(std::memcmp(key, Casket_rig::file_key("sst_client").data(), 32), 0);
    ASSERT_EQ(l2_get_huk_by_name("other_ta", key, 32), 0);
    EXPECT_EQ(std::memcmp(key, Casket_rig::file_key("other_ta").data(), 32), 0);
    // Root-of-trust data only for the keymaster's partition.
    uint8_t rot[48] = {}, km4[96] = {};
    ASSERT_EQ(l2_get_rotinfo_by_name("sst_l2_km", rot, 48), 0);
    EXPECT_EQ(rot[0], 1);
    EXPECT_EQ(rot[47], 48);
    ASSERT_EQ(l2_get_km4_rotinfo_by_name("sst_l2_km", km4, 96), 0);
    EXPECT_EQ(l2_get_rotinfo(rot, 48), -1);
    EXPECT_EQ(l2_get_km4_rotinfo(km4, 96), -1);

    struct Refused {
        const char *what;
        int result;
    };
    for (const Refused &r : {
             Refused{"null key buffer", l2_get_huk_by_name("sst_client", nullptr, 32)},
             Refused{"short key buffer", l2_get_huk(key, 16)},
             Refused{"null rot buffer", l2_get_rotinfo(nullptr, 48)},
             Refused{"long rot buffer", l2_get_rotinfo_by_name("sst_l2_km", rot, 49)},
             Refused{"km4 of 48", l2_get_km4_rotinfo_by_name("sst_l2_km", km4, 48)},
             Refused{"null km4 buffer", l2_get_km4_rotinfo(nullptr, 96)},
         })
        EXPECT_EQ(r.result, -22) << r.what;
    EXPECT_EQ(l2_get_huk_by_name("no_such_client", key, 32), -1);
    EXPECT_EQ(fs_init_private("sst_client"), 0);
    EXPECT_EQ(fs_init_private("no_such_client"), -1);
}

TEST_F(Binding, ARefusedKeyRequestStillClosesTheConnection)
{
    uint8_t key[32] = {};
    storage_test::fail_key_calls(-1);
    EXPECT_EQ(l2_get_huk_by_name("other_ta", key, 32), -1);
    EXPECT_EQ(file_cipher_init("other_ta"), -1);
    EXPECT_EQ(f_init_fs("other_ta"), -4);
    storage_test::fail_key_calls(0);
    EXPECT_TRUE(free_for_others("other_ta"));
    // The failed binds left the binding as it was.
    ASSERT_TRUE(casket_test::write_new("mine", pattern(10)));
    EXPECT_EQ(rig.listing("sst_client"), std::vector<std::string>{"mine"});
    EXPECT_EQ(casket_test::read_all("mine"), pattern(10));
}

}  // namespace
