// "ta_ns": images entered by add_ta (built-in ones from the boot file set,
// others asked of "VSD"), taken once by a query for exactly their name, on
// the name space's gate or by a launch's ticket only for its own entry.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/msg_stream.h"
#include "platform/protocols.h"
#include "platform/runtime_error.h"
#include "support/loader_rig.h"
#include "ta_name_space.h"
#include "tarunner/tee_uuid.h"

namespace {

using namespace VraLoader;
using namespace loader_test;

// label is the server's reply, or -9999 when the call itself failed; image tells whether a
// dataspace with a size above 0 arrived.
struct Answer {
    int label;
    bool image;
};

// Sends opcode, length and name bytes in that order. The length is a separate argument so that a
// case can claim more bytes than it sends.
Answer query(plat::Cap gate, int label, uint32_t op, const std::string &name, uint32_t length)
{
    plat::Cap slot = plat::cap_alloc();
    plat::Msg_stream ios;
    ios.put_u32(op);
    ios.put_u32(length);
    ios.put_bytes(name.data(), name.size());
    // The receive slot has to be named before the call, because the reply delivers the image into
    // it.
    plat::set_rcv_cap(slot);
    plat::Msgtag t = ios.call(gate, label);
    Answer a{t.has_error() ? -9999 : t.label(), plat::ds_size(slot) > 0};
    plat::cap_free(slot);
    return a;
}

// The well-formed query: right protocol, opcode 0 and the true length.
Answer query(plat::Cap gate, const std::string &name)
{
    return query(gate, plat::namespace_protocol, 0, name, static_cast<uint32_t>(name.size()));
}

// An entry added for the test, with the caller's reference dropped at the end.
struct Added {
    plat::Cap image;
    explicit Added(const TEE_UUID &u) : image(get_ta_name_space().add_ta(u)) {}
    ~Added()
    {
        // The entry is looked up by its image, so it is removed while the capability is still
        // held. This also runs when a query has already taken the entry or when add_ta() gave no
        // image.
        get_ta_name_space().remove(image);
        plat::cap_free(image);
    }
};

class Ta_ns : public ::testing::Test {
protected:
    // The rig outlives a single test, so queries recorded by an earlier one are dropped.
    void SetUp() override { rig().vsd().clear(); }
    Ta_name_space &ns = get_ta_name_space();
    std::string vra = uuid_name(test_vra_uuid).data();
    std::string stubborn = uuid_name(stubborn_uuid).data();
};

TEST_F(Ta_ns, BuiltinFromBootFilesOthersFromTheSecurityManager)
{
    Added a(test_vra_uuid);
    ASSERT_TRUE(a.image.is_valid());
    // Checked before the second TA is added: the built-in image must come without a question to
    // "VSD".
    EXPECT_TRUE(rig().vsd().queries().empty());
    Added b(stubborn_uuid);
    ASSERT_TRUE(b.image.is_valid());
    ASSERT_EQ(rig().vsd().queries(), std::vector<std::string>{stubborn});
    // A search backwards from position 0 can match only there, so this is a prefix test.
    EXPECT_NE(rig().vsd().package().rfind("tee", 0), 0u) << "the package must not begin with \"tee\"";

    char path[ta_path_size];
    ns.path_of(a.image, path);
    EXPECT_STREQ(path, ("ta_ns/" + vra).c_str());
    const TEE_UUID unknown = {0x7e57a000, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x99}};
    Added none(unknown);
    EXPECT_FALSE(none.image.is_valid());
    try {
        ns.path_of(none.image, path);
        ADD_FAILURE() << "a path for an image that is not there";
    } catch (const plat::Runtime_error &e) {
        EXPECT_EQ(e.code(), -2);
        EXPECT_EQ(e.text(), "TA is not loaded yet");
    }
}

// The order of the rows matters. All refused queries run first against the same entry and must
// leave it in place, the full name then takes it, and the last row finds it gone.
TEST_F(Ta_ns, QueryTable)
{
    Added a(test_vra_uuid);
    struct Case {
        const char *what;
        int label;
        uint32_t op;
        std::string name;
        uint32_t length;
        Answer answer;
    };
    const Case cases[] = {
        {"another protocol", plat::parent_protocol, 0, vra, 32, {-39, false}},
        {"another opcode", plat::namespace_protocol, 1, vra, 32, {-38, false}},
        {"a prefix of the name", plat::namespace_protocol, 0, "0", 1, {-2, false}},
        {"31 of the digits", plat::namespace_protocol, 0, vra.substr(0, 31), 31, {-2, false}},
        {"one character more", plat::namespace_protocol, 0, vra + "0", 33, {-2, false}},
        {"a length past the message", plat::namespace_protocol, 0, vra, 200, {-2, false}},
        {"the name", plat::namespace_protocol, 0, vra, 32, {0, true}},
        {"the name once more", plat::namespace_protocol, 0, vra, 32, {-2, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Answer got = query(ns.gate(), c.label, c.op, c.name, c.length);
        EXPECT_EQ(got.label, c.answer.label);
        EXPECT_EQ(got.image, c.answer.image);
    }
}

// The entries are asked for in the reverse of the order they were added, so a match by position
// instead of name would fail.
TEST_F(Ta_ns, EachQueryTakesItsOwnEntry)
{
    Added a(test_vra_uuid), b(stubborn_uuid);
    EXPECT_EQ(query(ns.gate(), stubborn).label, 0);
    EXPECT_EQ(query(ns.gate(), vra).label, 0);
}

TEST_F(Ta_ns, SameTaAddedAgainReplacesItsEntry)
{
    // Both objects keep their image capability, but only the second image still has an entry. The
    // first query takes it and the second gets -2, so no duplicate was left behind.
    Added a(stubborn_uuid), b(stubborn_uuid);
    ASSERT_NE(a.image, b.image);
    char path[ta_path_size];
    EXPECT_THROW(ns.path_of(a.image, path), plat::Runtime_error) << "the first entry is gone";
    EXPECT_EQ(query(ns.gate(), stubborn).label, 0);
    EXPECT_EQ(query(ns.gate(), stubborn).label, -2);
}

TEST_F(Ta_ns, TicketTakesOnlyItsOwnEntryOnce)
{
    Added a(test_vra_uuid), b(stubborn_uuid);
    auto ticket = ns.issue_ticket(stubborn_uuid);
    EXPECT_EQ(query(ticket->gate(), vra).label, -2) << "another launch's image";
    EXPECT_EQ(query(ticket->gate(), plat::parent_protocol, 0, stubborn, 32).label, -39);
    EXPECT_EQ(query(ticket->gate(), stubborn).label, 0);
    // With a fresh entry of the same name present, the -2 that follows can only come from the
    // ticket being used up, not from a missing image.
    Added again(stubborn_uuid);
    EXPECT_EQ(query(ticket->gate(), stubborn).label, -2) << "spent";
    // Copied out first, since the ticket that hands out the gate is destroyed in the next step.
    plat::Cap gate = ticket->gate();
    ticket.reset();
    EXPECT_EQ(query(gate, stubborn).label, -9999) << "revoked";
    // The refused attempt through the ticket did not use up the other TA's entry.
    EXPECT_EQ(query(ns.gate(), vra).label, 0);
}

}  // namespace
