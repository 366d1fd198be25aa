// The anti-rollback check under every RPMB state the normal world can bring
// about: it fails closed, except for a built-in system TA on a device whose
// RPMB key is not programmed yet.
#include "core/rpmb_access.h"
#include "verify/verify_codes.h"
#include "verify_test_support.h"
#include "vkrpmb/rpmb.h"

namespace {

using namespace warden_test;

class Rollback : public Verify_test {
protected:
    // A TA signed with the custom key, installed.
    void install_signed(const Tee_uuid &uuid, int32_t counter)
    {
        // Body and signer are the same for every image, so two installs for one TA differ only in
        // the counter.
        install(uuid, sign(body(), "signer", uuid, counter));
    }
};

TEST_F(Rollback, EachRpmbStateDecidesAsTheTableSays)
{
    const Tee_uuid keymaster = keymaster_ta().uuid;
    const Tee_uuid system_ta = agent_ta().uuid;  // signed by the custom key here, not its own certificate
    const Tee_uuid third = ta_uuid(10);
    enum class State { matched, store_unreadable, not_programmed, mismatch, no_device, not_ready };
    struct Row {
        const char *what;
        State state;
        int keymaster, system, third;
    };
    // Just one row tells the TAs apart: without a programmed key the two built-in ones pass and
    // the third is refused. In the other rows all three share one result.
    const Row rows[] = {
        {"key matched, store ready", State::matched, VERIFY_OK, VERIFY_OK, VERIFY_OK},
        {"key matched, control block unreadable", State::store_unreadable, VERIFY_SYSTEM_STATE,
         VERIFY_SYSTEM_STATE, VERIFY_SYSTEM_STATE},
        {"key not programmed", State::not_programmed, VERIFY_OK, VERIFY_OK, VERIFY_SYSTEM_STATE},
        {"key mismatch", State::mismatch, VERIFY_SYSTEM_STATE, VERIFY_SYSTEM_STATE, VERIFY_SYSTEM_STATE},
        {"no device", State::no_device, VERIFY_SYSTEM_STATE, VERIFY_SYSTEM_STATE, VERIFY_SYSTEM_STATE},
        {"partition not ready", State::not_ready, VERIFY_SYSTEM_STATE, VERIFY_SYSTEM_STATE,
         VERIFY_SYSTEM_STATE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        rpmb_memory::reset(1024);
        counter_check_on();
        // All three images are valid and carry the same counter, so a difference between the
        // results comes from the RPMB state and the kind of TA.
        install_signed(keymaster, 1);
        install_signed(system_ta, 1);
        install_signed(third, 1);
        switch (r.state) {
        case State::matched:
            break;
        case State::store_unreadable:
            rpmb_memory::fail_reads(1, 1000);
            break;
        case State::not_programmed:
            rpmb_memory::set_key_status(RPMB_KEY_NOT_PROGRAMMED);
            break;
        case State::mismatch:
            rpmb_memory::set_key_status(RPMB_KEY_MISMATCH);
            break;
        case State::no_device:
            rpmb_memory::set_open_result(RPMB_ERR_NO_DEVICE);
            break;
        case State::not_ready:
            rpmb_memory::set_open_result(RPMB_NOT_READY);
            break;
        }
        // The state is set before the restart, so the store meets it while starting and cannot
        // answer from what it loaded earlier.
        restart();
        EXPECT_EQ(query(keymaster), r.keymaster);
        EXPECT_EQ(query(system_ta), r.system);
        EXPECT_EQ(query(third), r.third);
    }
}

TEST_F(Rollback, AKeySeenProgrammedNeverCountsAsUnprogrammedAgain)
{
    const Tee_uuid keymaster = keymaster_ta().uuid;
    counter_check_on();
    install_signed(keymaster, 3);
    ASSERT_EQ(query(keymaster), VERIFY_OK);
    install_signed(keymaster, 1);
    EXPECT_EQ(query(keymaster), VERIFY_ANTI_ROLLBACK);
    // There is no restart before this change, so the system still knows that it saw a programmed
    // key. Starting in this state would let the keymaster pass, as the table above shows, and here
    // that would accept counter 1 over the stored 3.
    rpmb_memory::set_key_status(RPMB_KEY_NOT_PROGRAMMED);
    EXPECT_EQ(query(keymaster), VERIFY_SYSTEM_STATE);
}

TEST_F(Rollback, WithTheCheckOffNoCounterIsReadOrWritten)
{
    const Tee_uuid ta = ta_uuid(11);
    store_counter(ta, 5);
    // Read after the counter was stored, so that write is not part of the comparison.
    const uint32_t writes = rpmb_memory::block_writes();
    install_signed(ta, 9);
    EXPECT_EQ(query(ta), VERIFY_OK);
    // 2 is below the stored 5 and would be refused with the check on; the 9 before it would have
    // raised the counter.
    install_signed(ta, 2);
    EXPECT_EQ(query(ta), VERIFY_OK);
    EXPECT_EQ(rpmb_memory::block_writes(), writes);
    EXPECT_EQ(stored_counter(ta), 5);
}

TEST_F(Rollback, ARaiseThatRpmbDidNotConfirmFailsTheVerification)
{
    const Tee_uuid ta = ta_uuid(12);
    counter_check_on();
    store_counter(ta, 2);
    install_signed(ta, 4);
    rpmb_memory::fail_block_writes(1, 1000);
    // The image's 4 is above the stored 2, yet it is refused: a newer image passes only once its
    // raise is confirmed.
    EXPECT_EQ(query(ta), VERIFY_ANTI_ROLLBACK);
    // What RPMB holds after a restart: the old counter, and the image that
    // was never confirmed still passes only as what it is.
    rpmb_memory::power_on();
    restart();
    EXPECT_EQ(stored_counter(ta), 2);
    // The same image passes now because the raise is tried again and succeeds, which moves the
    // counter from 2 to 4.
    EXPECT_EQ(query(ta), VERIFY_OK);
    EXPECT_EQ(stored_counter(ta), 4);
}

TEST_F(Rollback, ANewerImageRaisesTheCounterAndTheOlderOneIsRefusedAfterARestart)
{
    const Tee_uuid ta = ta_uuid(13);
    counter_check_on();
    // Kept so that the very same bytes that passed at first can be installed again later.
    const Bytes old_image = sign(body(), "signer", ta, 1);
    install(ta, old_image);
    ASSERT_EQ(query(ta), VERIFY_OK);
    EXPECT_EQ(stored_counter(ta), 1);
    install_signed(ta, 2);
    ASSERT_EQ(query(ta), VERIFY_OK);
    install(ta, old_image);
    EXPECT_EQ(query(ta), VERIFY_ANTI_ROLLBACK);
    // The refusal must come from the counter on the device, not from one remembered since the last
    // query.
    restart();
    EXPECT_EQ(query(ta), VERIFY_ANTI_ROLLBACK);
    // Neither refused query changed the counter: it is still the newer image's 2.
    EXPECT_EQ(stored_counter(ta), 2);
}

}  // namespace
