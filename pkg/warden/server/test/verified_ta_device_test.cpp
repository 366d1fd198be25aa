// TA verification on the booted default device, as a normal-world program
// sees it: a signed TA that the normal world carries opens, a tampered copy
// of it is refused, and once a newer image has raised the TA's
// anti-rollback counter the older image is refused, also after a reboot
// (the same device, its RPMB device's state kept).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device_rig/booted_device.h"
#include "ta_sign/ta_signer.h"
#include "verify/verify_strategy.h"

namespace {

using namespace device_rig;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t client_irq = 60;

Bytes read_file(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path &p, const Bytes &data)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The echo TA's image signed by the build's signer with counter.
Bytes echo_signed(int32_t counter)
{
    const fs::path pki = WARDEN_TEST_PKI;
    ta_sign::Options o;
    o.uuid = warden_uuid(echo_ta);
    o.counter = counter;
    std::string error;
    auto image =
        ta_sign::sign_image(read_file(fs::path(VK_TA_IMAGE_DIR) / "7e57a000000040008000000000000003"),
                            read_file(pki / "signer_key.pem"), read_file(pki / "signer.der"), o, error);
    EXPECT_TRUE(image) << error;
    return image.value_or(Bytes{});
}

class Verified_ta : public testing::Test {
protected:
    void TearDown() override
    {
        if (HasFailure())
            device.print_console();
        client.reset();
        EXPECT_TRUE(device.shutdown());
    }
    // Boots with the anti-rollback counters checked; first: the device is new
    // and its RPMB key is programmed first, as its first owner does.
    void boot(bool first)
    {
        Boot_options o;
        o.prepare = [](board::Board &b) { b.set_platform_word(platform_word::counter_check); };
        if (first) {
            o.programs = std::string("program store_client ") + STORE_CLIENT + "\n";
            o.steps =
                "next store_client " + std::to_string(client_irq) +
                " program\ncap sst_l1_secmgr sst_l1_secmgr\ncap icu board:icu\ncap TZ_msg msg\n"
                "cap TZ_vfs vfs\ncap TZ_sem board:TZ_sem\ncap memory_client_ns board:memory_client_ns\n";
        }
        ASSERT_TRUE(device.boot(o));
        if (first) {
            ASSERT_TRUE(device.board().raise_irq(client_irq));
            ASSERT_TRUE(device.board().console().wait_for("store_client: program 0", patience));
        }
        client = std::make_unique<Client_context>(device.dir());
        ASSERT_EQ(client->result, TEEC_SUCCESS);
    }
    void reboot()
    {
        client.reset();
        ASSERT_TRUE(device.shutdown());
        boot(false);
    }
    // The result of an open (and of an add on the session when it opened).
    TEEC_Result open_and_add()
    {
        TEEC_Session s{};
        uint32_t origin = 0;
        TEEC_Result r =
            TEEC_OpenSession(&client->context, &s, &echo_ta, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin);
        if (r != TEEC_SUCCESS)
            return r;
        uint32_t sum = 0;
        r = sample_add(s, 2, 3, &sum);
        EXPECT_EQ(sum, 5u);
        TEEC_CloseSession(&s);
        return r;
    }
    bool seen(const char *line) { return device.board().console().wait_for(line, patience); }

    Booted_device device;
    std::unique_ptr<Client_context> client;
};

TEST_F(Verified_ta, SignedOpensTamperedIsRefused)
{
    ASSERT_TRUE(device.ready());
    boot(true);
    const fs::path installed = device.installed_image(echo_ta);
    const Bytes image = read_file(installed);
    ASSERT_FALSE(image.empty()) << "the build installs the signed sample TAs";
    EXPECT_EQ(open_and_add(), TEEC_SUCCESS);

    // One bit of the signed bytes changed.
    Bytes tampered = image;
    tampered[tampered.size() / 2] ^= 0x01;
    write_file(installed, tampered);
    EXPECT_EQ(open_and_add(), TEEC_ERROR_ITEM_NOT_FOUND);
    EXPECT_TRUE(seen("Signature verification failed."));

    write_file(installed, image);
    EXPECT_EQ(open_and_add(), TEEC_SUCCESS);
}

TEST_F(Verified_ta, AnOlderImageIsRefusedOnceANewerOneRan)
{
    ASSERT_TRUE(device.ready());
    boot(true);
    const fs::path installed = device.installed_image(echo_ta);
    const Bytes older = echo_signed(2), newer = echo_signed(3);
    write_file(installed, older);
    ASSERT_EQ(open_and_add(), TEEC_SUCCESS);
    write_file(installed, newer);
    ASSERT_EQ(open_and_add(), TEEC_SUCCESS);

    write_file(installed, older);
    EXPECT_EQ(open_and_add(), TEEC_ERROR_ITEM_NOT_FOUND);
    EXPECT_TRUE(seen("VERIFY COUNTER Failed: image(2) < storage(3)"));

    reboot();
    EXPECT_EQ(open_and_add(), TEEC_ERROR_ITEM_NOT_FOUND) << "the raised counter is kept across the reboot";
    write_file(installed, newer);
    EXPECT_EQ(open_and_add(), TEEC_SUCCESS);
}

}  // namespace
