// The "VSD" name space as the loader's client speaks it: the request table
// (labels, opcodes, names, UUID strings) and the image a reply carries.
#include <optional>

#include "handle/verify_namespace.h"
#include "handle/vsd_protocol.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "server_thread.h"
#include "util/dataspace_helpers.h"
#include "verify_test_support.h"

namespace {

using namespace warden_test;

// The caller owns a valid image slot and gives it back with cap_free. label is the server's
// answer, or the code ipc_failure makes of a failed call.
struct Reply {
    int label;
    plat::Cap image;  // the slot the item landed in, invalid without one
};

// A request as the bytes of its message after the opcode.
class Request {
public:
    explicit Request(int label = vsd::protocol, uint32_t op = vsd::op_query) : label_(label)
    {
        ios_.put_u32(op);
    }
    Request &string(const std::string &s)
    {
        ios_.put_string(s.data(), static_cast<uint32_t>(s.size()));
        return *this;
    }
    // A length word with fewer bytes behind it than it says.
    Request &short_string(uint32_t claimed, const std::string &s)
    {
        // For example, 30 in front of "abc" promises 27 bytes that the message does not hold.
        ios_.put_u32(claimed);
        ios_.put_bytes(s.data(), s.size());
        return *this;
    }
    Reply send()
    {
        // The receive slot has to be set before the call, since the reply's capability is
        // delivered during it.
        const plat::Cap slot = plat::cap_alloc();
        plat::set_rcv_cap(slot);
        const plat::Msgtag t = ios_.call(plat::env().get_cap(vsd::cap_name), label_);
        const int label = t.has_error() ? plat::ipc_failure(plat::ipc_error(t)) : t.label();
        // A slot that received the item passes to the caller; otherwise it is freed below, so a
        // refused request leaks no slot.
        if (t.items() == 1 && ios_.item_cap(0) == slot)
            return {label, slot};
        plat::cap_free(slot);
        return {label, plat::invalid_cap};
    }

private:
    int label_;
    plat::Msg_stream ios_;
};

Bytes ds_bytes(plat::Cap ds)
{
    void *va = attach_memory(ds);
    if (va == nullptr)
        return {};
    // The full dataspace size is copied, so comparing the result with an image also checks that
    // the size was not rounded up, say to a page. The copy is made before the detach ends the
    // mapping.
    Bytes b(static_cast<const uint8_t *>(va), static_cast<const uint8_t *>(va) + plat::ds_size(ds));
    detach_memory(va);
    return b;
}

class Vsd : public Verify_test {
protected:
    // Declared before server_, which is given its address: it is built first and destroyed last,
    // so the server does not outlive the object it serves.
    Verify_namespace name_space_;
    svc_fakes::Server_thread server_{vsd::cap_name, &name_space_};
};

TEST_F(Vsd, RequestTable)
{
    const Tee_uuid ta = ta_uuid(0x31);
    const Bytes image = sign(body(), "signer", ta, 1);
    install(ta, image);
    const std::string text = uuid_text(ta);
    std::string upper = text;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(c));
    // The length stays 32, so the digit is the only thing wrong: "5a5a0031..." becomes
    // "5a5a0g31...".
    std::string not_hex = text;
    not_hex[5] = 'g';
    struct Case {
        const char *what;
        Request request;
        int label;
    };
    // The limits are tried from both sides: a name of 39 bytes passes and one of 40 is a bad
    // request, and 31 and 33 digits fail around the 32 of a UUID. "te" passes but "teeapp" is
    // refused; its second string "x" would be a bad request if it were read, so reply_refused
    // shows that the name is judged first. The chained calls return an lvalue reference, hence
    // std::move to let the Request be moved into its row.
    Case cases[] = {
        {"query", std::move(Request().string(package_name).string(text)), 0},
        {"upper-case digits", std::move(Request().string(package_name).string(upper)), 0},
        {"a name of 39 bytes", std::move(Request().string(std::string(39, 'n')).string(text)), 0},
        {"a name of two bytes of \"tee\"", std::move(Request().string("te").string(text)), 0},
        {"another protocol", std::move(Request(0x4002).string(package_name).string(text)),
         vsd::reply_bad_protocol},
        {"label 0", std::move(Request(0).string(package_name).string(text)), vsd::reply_bad_protocol},
        {"opcode 1", std::move(Request(vsd::protocol, 1).string(package_name).string(text)),
         vsd::reply_bad_opcode},
        {"a \"tee\" name: no second string is read", std::move(Request().string("teeapp").string("x")),
         vsd::reply_refused},
        {"a name of 40 bytes", std::move(Request().string(std::string(40, 'n')).string(text)),
         vsd::reply_bad_request},
        {"31 digits", std::move(Request().string(package_name).string(text.substr(1))),
         vsd::reply_bad_request},
        {"33 digits", std::move(Request().string(package_name).string(text + "0")), vsd::reply_bad_request},
        {"a digit that is not hex", std::move(Request().string(package_name).string(not_hex)),
         vsd::reply_bad_request},
        {"no second string", std::move(Request().string(package_name)), vsd::reply_bad_request},
        {"a name longer than the message", std::move(Request().short_string(30, "abc")),
         vsd::reply_bad_request},
        {"a UUID longer than the message",
         std::move(Request().string(package_name).short_string(32, text.substr(0, 20))),
         vsd::reply_bad_request},
        {"a TA that is not installed",
         std::move(Request().string(package_name).string(uuid_text(ta_uuid(0x32)))), vsd::reply_refused},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Reply r = c.request.send();
        EXPECT_EQ(r.label, c.label);
        EXPECT_EQ(r.image.is_valid(), c.label == 0);
        if (r.image.is_valid()) {
            EXPECT_EQ(ds_bytes(r.image), image);
            plat::cap_free(r.image);
        }
    }
}

TEST_F(Vsd, ARefusedImageComesWithoutAnItem)
{
    const Tee_uuid ta = ta_uuid(0x33);
    Bytes image = sign(body(), "signer", ta, 1);
    // Byte 10 lies in the signed body and changes after signing, so the signature no longer
    // matches. The client gets the same reply_refused as for a TA that is not installed.
    image[10] ^= 1;
    install(ta, image);
    const Reply r = Request().string(package_name).string(uuid_text(ta)).send();
    EXPECT_EQ(r.label, vsd::reply_refused);
    EXPECT_FALSE(r.image.is_valid());
}

TEST_F(Vsd, EachReplyCarriesItsOwnImage)
{
    const Tee_uuid a = ta_uuid(0x34), b = ta_uuid(0x35);
    const Bytes image_a = sign(body(1000), "signer", a, 1), image_b = sign(body(2000), "signer", b, 1);
    install(a, image_a);
    install(b, image_b);
    const Reply ra = Request().string(package_name).string(uuid_text(a)).send();
    // The second query is made while the first reply is still held, and the bodies differ in
    // length, so a buffer shared between replies would show in the comparisons.
    const Reply rb = Request().string(package_name).string(uuid_text(b)).send();
    ASSERT_TRUE(ra.image.is_valid());
    ASSERT_TRUE(rb.image.is_valid());
    // The first image outlives the server's hold on it.
    EXPECT_EQ(ds_bytes(ra.image), image_a);
    EXPECT_EQ(ds_bytes(rb.image), image_b);
    plat::cap_free(ra.image);
    plat::cap_free(rb.image);
}

}  // namespace
