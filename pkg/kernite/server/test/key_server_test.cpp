// The key server against its clients: the key library and raw requests on
// the gates of each client class, with keys checked against SHA-256 of the
// exact input bytes computed here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "builtin_public_key.h"
#include "key_derivation.h"
#include "key_device.h"
#include "key_table.h"
#include "log_key_file.h"
#include "outside/libkey.h"
#include "platform/env.h"
#include "tz_devinf_server.h"

namespace {

using namespace key_test;
using Bytes = std::vector<uint8_t>;

// One page above the boot page, so a test that writes its own fields here leaves the page behind
// the process's table unchanged.
constexpr uint64_t spare_page_pa = boot_page_pa + 0x1000;  // for tables of a test's own

Bytes bytes(const uint8_t *p, size_t n)
{
    return Bytes(p, p + n);
}

template <size_t N>
Bytes bytes(const std::array<uint8_t, N> &a)
{
    return Bytes(a.begin(), a.end());
}

// The derivation, computed here from its exact input bytes.
Bytes expected_derived(const Bytes &key, const char *label)
{
    // The order is part of the contract: key, four zero bytes, "qirbaw", label. The parts are
    // joined with no length between them, so a change in any part or its place gives another key.
    return bytes(sha256(concat({key, Bytes(4, 0), bytes_of("qirbaw"), bytes_of(label)})));
}

Bytes expected_master(const Boot_fields &f)
{
    // Only the first root_key_len bytes of root_key take part: with a length of 5 the other 11
    // bytes do not count. The length must not exceed 16 here, or the range would run past the
    // array.
    return expected_derived(Bytes(f.root_key.begin(), f.root_key.begin() + f.root_key_len), "pqzHub");
}

// The process's key table, built once from the fixed page by the key
// library's init call on the gate's class gate.
const Boot_fields &initialised()
{
    // The static makes the lambda run once, at whichever test calls first. That is needed because
    // the server refuses a second init request, and the page must be written before the init call
    // reads it.
    static const Boot_fields f = [] {
        Key_device &d = Key_device::instance();
        const Boot_fields fields = fixed_fields();
        d.write_page(fields);
        EXPECT_EQ(vk_seckey_init(boot_page_pa, 4096), 0);
        return fields;
    }();
    return f;
}

// Points "TZ_key" at the gate of a client class while it lives.
class As_client {
public:
    // saved_ takes the present capability before the body replaces it, so the destructor puts back
    // what was there.
    explicit As_client(const char *class_gate) : saved_(plat::env().get_cap("TZ_key"))
    {
        plat::env_set_cap("TZ_key", plat::env().get_cap(class_gate));
    }
    ~As_client() { plat::env_set_cap("TZ_key", saved_); }

private:
    plat::Cap saved_;
};

Bytes get_key(uint32_t id, uint32_t len, int *result = nullptr)
{
    // A refused request returns an empty vector instead of the buffer. A buffer of zeros would
    // look like a valid answer, as key 14 is 32 zero bytes.
    Bytes key(len);
    const int r = sst_get_key(id, key.data(), len);
    if (result)
        *result = r;
    return r == 0 ? key : Bytes{};
}

TEST(KeyDerivation, IsSha256OfTheExactInput)
{
    const Bytes key = {1, 2, 3};
    // The zero byte inside the label shows that the given length ends the label, not a terminator:
    // all three bytes must be hashed.
    const Bytes label = {'a', 0, 'b'};
    std::array<uint8_t, 32> out{};
    ASSERT_EQ(kernite::derive_key_with_label(key.data(), 3, label.data(), 3, out.data(), 32), 0);
    EXPECT_EQ(bytes(out), bytes(sha256(concat({key, Bytes(4, 0), bytes_of("qirbaw"), label}))));
}

TEST(KeyDerivation, RefusesAnOutputOtherThan32Bytes)
{
    std::array<uint8_t, 32> out;
    out.fill(0x5a);
    const auto before = out;
    // Key, label and output are all the same array, filled with 0x5a. A refusal that came after
    // writing even part of a digest would show in the comparison below.
    EXPECT_EQ(kernite::derive_key_with_label(out.data(), 4, out.data(), 4, out.data(), 16), -1);
    EXPECT_EQ(out, before);
}

// Every key id as each class sees it: the storage server reads the RPMB key
// only, TAs every key but the RPMB key and K_master.
TEST(KeyService, EveryKeyIdOfAFixedPage)
{
    const Boot_fields &f = initialised();
    const Bytes master = expected_master(f);
    const char *slot_labels[] = {"kol_53", "kol_54", "kol_55", "kol_56", "kol_57",
                                 "kol_58", "kol_59", "kol_5A", "kol_5B", "kol_5C",
                                 "kol_5D", "kol_5E", "kol_5F", "kol_60", "kol_61"};
    struct Case {
        uint32_t id;
        Bytes value;
    };
    // The size of each value is also the length requested for that id. Ids 13 and 15 are
    // little-endian words: 0x1234 is expected as 34 12 00 00. With the two loops below, the table
    // covers ids 1 to 23 without a gap.
    std::vector<Case> cases = {{1, bytes(f.rpmb_key)},   {2, master},
                               {11, bytes(f.field_b)},   {12, bytes(kernite::builtin_modulus())},
                               {13, {1, 0, 1, 0}},       {14, Bytes(32, 0)},
                               {15, {0x34, 0x12, 0, 0}}, {23, expected_derived(master, "kol_RV")}};
    // Ids 3 to 10 use the first eight labels: id 3 is "kol_53" and id 10 is "kol_5A".
    for (uint32_t i = 0; i < 8; ++i)
        cases.push_back({3 + i, expected_derived(master, slot_labels[i])});
    // Ids 16 to 22 continue with the other seven labels, from "kol_5B" for id 16 to "kol_61" for
    // id 22. Ids 11 to 15 lie between the two runs and have no slot label.
    for (uint32_t i = 0; i < 7; ++i)
        cases.push_back({16 + i, expected_derived(master, slot_labels[8 + i])});
    for (const Case &c : cases) {
        const bool system_key = c.id == 1 || c.id == 2;
        int r = 0;
        {
            // The inner block ends this redirection before the storage one starts, so each of them
            // saves and restores the original "TZ_key".
            As_client ta("TZ_key_ta");
            EXPECT_EQ(get_key(c.id, c.value.size(), &r), system_key ? Bytes{} : c.value) << "id " << c.id;
            EXPECT_EQ(r, system_key ? -2 : 0) << "id " << c.id;
        }
        As_client storage("TZ_key_sst");
        EXPECT_EQ(get_key(c.id, c.value.size(), &r), c.id == 1 ? c.value : Bytes{}) << "id " << c.id;
        EXPECT_EQ(r, c.id == 1 ? 0 : -2) << "id " << c.id;
    }
}

TEST(KeyService, UnknownKeyIdsAnswerNoWords)
{
    initialised();
    const plat::Cap ta = Key_device::instance().gate("TZ_key_ta");
    std::vector<uint32_t> reply;
    const uint32_t handle = new_buffer(ta);
    // 0 and 24 are the nearest values outside the known ids 1 to 23. The answer is label 0 with no
    // words, so a client has to look at the word count to tell an unknown id from a key.
    for (uint32_t id : {0u, 24u, 0xffffffffu}) {
        const plat::Msgtag t = call_words(ta, {3, handle, id}, &reply);
        EXPECT_EQ(t.label(), 0) << id;
        EXPECT_EQ(t.words(), 0u) << id;
    }
    // Released because BufferTableIsBounded expects to get all 64 buffers.
    EXPECT_EQ(call_words(ta, {4, handle}).label(), 0);
}

TEST(KeyService, DerivesNamedKeysForTheStorageServer)
{
    const Bytes master = expected_master(initialised());
    As_client storage("TZ_key_sst");
    struct Case {
        Bytes name;
        Bytes key;
    };
    const Bytes long_name(4096, 'n');
    // "kol_52" yields the master key itself, not a key derived from it. "kol_52x" shows that the
    // whole name is compared and not just its beginning, and the last name has the greatest
    // accepted length.
    const Case cases[] = {
        {bytes_of("kol_52"), master},
        {bytes_of("kol_53"), expected_derived(master, "kol_53")},
        {bytes_of("kol_52x"), expected_derived(master, "kol_52x")},
        {long_name, bytes(sha256(concat({master, Bytes(4, 0), bytes_of("qirbaw"), long_name})))}};
    for (const Case &c : cases) {
        uint8_t out[64];
        // len goes in as the capacity, here 64, and comes back as the 32 bytes written.
        uint32_t len = sizeof out;
        ASSERT_EQ(sst_derive_key(c.name.data(), c.name.size(), out, &len), 0);
        EXPECT_EQ(len, 32u);
        EXPECT_EQ(bytes(out, len), c.key) << c.name.size();
    }
    uint8_t out[64];
    uint32_t small = 16;
    // A capacity of 16 cannot hold the 32-byte key, and the call is refused rather than the key
    // cut short.
    EXPECT_EQ(sst_derive_key(cases[0].name.data(), 6, out, &small), -22);
    uint32_t len = 64;
    // Name lengths run from 1 to 4096. This call and the next take the values just outside both
    // ends.
    EXPECT_EQ(sst_derive_key(out, 0, out, &len), -22);
    EXPECT_EQ(sst_derive_key(long_name.data(), 4097, out, &len), -22);
}

// The raw protocol's label length is bounded by the buffer.
TEST(KeyService, LabelLengthMustFitTheBuffer)
{
    initialised();
    const plat::Cap sst = Key_device::instance().gate("TZ_key_sst");
    std::vector<uint32_t> reply;
    const uint32_t handle = new_buffer(sst);
    EXPECT_EQ(call_words(sst, {5, handle, 0}).label(), -22);
    EXPECT_EQ(call_words(sst, {5, handle, 4097}).label(), -22);
    // Exactly the buffer's 4096 bytes is still accepted. The reply's single word is the length of
    // the derived key, not the key.
    EXPECT_EQ(call_words(sst, {5, handle, 4096}, &reply).label(), 0);
    EXPECT_EQ(reply, std::vector<uint32_t>{32});
    EXPECT_EQ(call_words(sst, {4, handle}).label(), 0);
}

// Each class reaches only its own operations.
TEST(KeyService, OperationsByClientClass)
{
    // The table must exist already: the init request on "TZ_key" below is refused because it is a
    // second one.
    initialised();
    Key_device &d = Key_device::instance();
    struct Case {
        const char *gate;
        std::initializer_list<uint32_t> request;
        int label;
    };
    // The first word of a request selects the operation: 1 init, 2 new buffer, 3 key by id, 4
    // release, 5 derive, 0xfead write the log key file. A wrong class, an unknown handle, an
    // unknown operation and an empty request all give the same label, -38.
    const Case cases[] = {
        {"TZ_key", {2}, -38},                       // no buffers for the gate
        {"TZ_key", {1, 0x4e000000, 0, 4096}, -38},  // init is accepted once
        {"TZ_key_sst", {1, 0x4e000000, 0, 4096}, -38},
        {"TZ_key_ta", {1, 0x4e000000, 0, 4096}, -38},
        {"TZ_key_sst", {0xfead}, -38},
        {"TZ_key_ta", {0xfead}, -38},
        {"TZ_key_ta", {5, 0, 6}, -38},        // no derivation for TAs
        {"TZ_key_sst", {3, 0xdead, 1}, -38},  // unknown handle
        {"TZ_key_sst", {4, 0xdead}, -38},
        {"TZ_key_sst", {9}, -38},
        {"TZ_key_sst", {}, -38},
    };
    for (const Case &c : cases)
        EXPECT_EQ(call_words(d.gate(c.gate), c.request).label(), c.label)
            << c.gate << " " << *c.request.begin();
}

TEST(KeyService, BufferHandlesAreForTheirOwnerOnce)
{
    initialised();
    Key_device &d = Key_device::instance();
    const uint32_t handle = new_buffer(d.gate("TZ_key_sst"));
    // Another class cannot use the storage server's buffer.
    EXPECT_EQ(call_words(d.gate("TZ_key_ta"), {3, handle, 3}).label(), -38);
    // The refused release must also leave the buffer in place, which the owner's successful
    // release on the next line confirms.
    EXPECT_EQ(call_words(d.gate("TZ_key_ta"), {4, handle}).label(), -38);
    EXPECT_EQ(call_words(d.gate("TZ_key_sst"), {4, handle}).label(), 0);
    EXPECT_EQ(call_words(d.gate("TZ_key_sst"), {4, handle}).label(), -38);
    // The slot's next buffer has a handle of its own.
    const uint32_t next = new_buffer(d.gate("TZ_key_sst"));
    // A handle kept after its release must not reach the buffer that follows it, so the old value
    // has to be refused even while the new buffer is live.
    EXPECT_NE(next, handle);
    EXPECT_EQ(call_words(d.gate("TZ_key_sst"), {3, handle, 1}).label(), -38);
    EXPECT_EQ(call_words(d.gate("TZ_key_sst"), {4, next}).label(), 0);
}

TEST(KeyService, BufferTableIsBounded)
{
    initialised();
    const plat::Cap ta = Key_device::instance().gate("TZ_key_ta");
    std::vector<uint32_t> handles;
    // Takes buffers until the server refuses one with -12. The assertion at the end of the loop
    // stops it if the table turns out to have no bound.
    for (;;) {
        int label = 0;
        const uint32_t h = new_buffer(ta, &label);
        if (label != 0) {
            EXPECT_EQ(label, -12);
            break;
        }
        handles.push_back(h);
        ASSERT_LE(handles.size(), 64u);
    }
    EXPECT_EQ(handles.size(), 64u);
    // Gives back every buffer so that tests running later find room in the table.
    for (uint32_t h : handles)
        EXPECT_EQ(call_words(ta, {4, h}).label(), 0);
}

// The gate's file request writes the wrapped log key; the log reader's
// private key gives K_log back, and the kernel has received the same key.
TEST(LogKey, FileDecryptsToTheLogKey)
{
    const Boot_fields &f = initialised();
    Key_device &d = Key_device::instance();
    const Bytes log_key = expected_derived(expected_master(f), "kol_mu");
    const auto handed = d.kernel().log_keys();
    // Searched for among all recorded keys, because tables built by other tests hand their log
    // keys to the same kernel.
    EXPECT_NE(std::find(handed.begin(), handed.end(), log_key), handed.end());

    const auto file = d.sandbox() / "mnt/vendor/persist/LOG.ini";
    {
        // 300 bytes are more than the 256 of the new file, so a write that did not truncate would
        // leave a tail and fail the size check. The block closes the stream, and so flushes it,
        // before the request is made.
        std::ofstream longer(file);
        longer << std::string(300, 'x');  // an older, longer file is replaced whole
    }
    ASSERT_EQ(call_words(d.gate("TZ_key"), {0xfead}).label(), 0);
    ASSERT_EQ(std::filesystem::file_size(file), 256u);
    const auto out = std::filesystem::path(testing::TempDir()) / "log_key.bin";
    // The openssl tool does the decryption, so the wrapping is checked by code outside the server.
    // LOG_KEY is the private key's path, supplied by the build.
    const std::string command = std::string("openssl pkeyutl -decrypt -inkey ") + LOG_KEY + " -in " +
                                file.string() + " -out " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), log_key);
    std::filesystem::remove(out);
    // WithoutTheLogCertificateTheTableIsComplete expects this file to be absent, so it must not
    // outlive the test.
    std::filesystem::remove(file);
}

// A table of its own, built from a page at the spare address.
struct Own_table {
    kernite::Seckey_table table;
    // Calls init_key_table directly rather than through the gate, so the server's rule of a single
    // init does not apply. Each call overwrites the spare page.
    int init(const Boot_fields &f, uint32_t size = 4096)
    {
        Key_device::instance().write_page(f, spare_page_pa);
        return kernite::init_key_table(table, spare_page_pa, size);
    }
};

TEST(KeyTable, RefusedPages)
{
    struct Case {
        const char *what;
        void (*change)(Boot_fields &);
        uint32_t size;
    };
    // Lengths of 17 and 33 are one more than the 16-byte and 32-byte fields hold, and 0x434d4255
    // differs from the right magic in its lowest bit.
    const Case cases[] = {
        {"boot parameter magic", [](Boot_fields &f) { f.param_magic = 1; }, 4096},
        {"key block magic", [](Boot_fields &f) { f.key_magic = 0x434d4255; }, 4096},
        {"root_key longer than its field", [](Boot_fields &f) { f.root_key_len = 17; }, 4096},
        {"field_b longer than its field", [](Boot_fields &f) { f.field_b_len = 33; }, 4096},
        {"page shorter than a page", [](Boot_fields &) {}, 0x370},
    };
    for (const Case &c : cases) {
        // Each case starts from a page that is accepted and changes one thing, so the refusal can
        // only come from that change.
        Boot_fields f = fixed_fields();
        c.change(f);
        Own_table t;
        EXPECT_EQ(t.init(f, c.size), -38) << c.what;
        EXPECT_FALSE(t.table.ready()) << c.what;
    }
}

TEST(KeyTable, BootStateAndShortKeys)
{
    struct Case {
        uint64_t flags;
        uint32_t root_len;
        uint8_t state0;
    };
    // Flags 0xC0 and 0x1C0 both give 0x80, so bit 0x100 makes no difference there, while 0x80
    // alone gives 0. Root key lengths 5 and 0 show that a short and even an empty root key are
    // accepted and hashed at their exact length.
    for (const Case c : {Case{0xC0, 16, 0x80}, Case{0x80, 16, 0}, Case{0x1C0, 5, 0x80}, Case{0, 0, 0}}) {
        Boot_fields f = fixed_fields();
        f.boot_flags = c.flags;
        f.root_key_len = c.root_len;
        Own_table t;
        ASSERT_EQ(t.init(f), 0);
        Bytes state(32, 0);
        // The state byte is repeated in the first four bytes, and the other 28 stay zero.
        std::fill_n(state.begin(), 4, c.state0);
        EXPECT_EQ(bytes(t.table.boot_state), state) << c.flags;
        EXPECT_EQ(bytes(t.table.master), expected_master(f)) << c.root_len;
        EXPECT_EQ(t.table.log_key, kernite::Key32{}) << "the log key does not stay in the table";
    }
}

TEST(KeyTable, WithoutTheLogCertificateTheTableIsComplete)
{
    Key_device &d = Key_device::instance();
    const plat::Cap rom = plat::env().get_cap("rom");
    // Without "rom" the log certificate cannot be read. The capability is put back before the
    // first ASSERT, since an early return would leave later tests without it.
    plat::env_set_cap("rom", plat::invalid_cap);
    Own_table t;
    Boot_fields f = fixed_fields();
    // One changed bit gives this table a log key different from that of the fixed page, so the
    // last recorded key can only match if this init handed it over.
    f.root_key[0] ^= 1;
    const size_t before = d.kernel().log_keys().size();
    EXPECT_EQ(t.init(f), 0);
    plat::env_set_cap("rom", rom);
    EXPECT_TRUE(t.table.ready());
    EXPECT_FALSE(t.table.log_key_wrapped);
    // Has to hold before back() is used: exactly one key was added, so the last entry is the one
    // from this init.
    ASSERT_EQ(d.kernel().log_keys().size(), before + 1);
    EXPECT_EQ(d.kernel().log_keys().back(), expected_derived(expected_master(f), "kol_mu"));
    // No wrapped key: nothing is written.
    EXPECT_EQ(kernite::write_log_key_file(t.table), -38);
    EXPECT_FALSE(std::filesystem::exists(d.sandbox() / "mnt/vendor/persist/LOG.ini"));
}

// Device information, through a server of a table of the test's own.
TEST(DeviceInfo, Answers)
{
    // Never initialised, so operations 1 to 5 must all be refused.
    Own_table t;
    kernite::TZ_devinf_server before(t.table);
    svc_fakes::Server_thread early("devinf_before", &before);
    for (uint32_t op = 1; op <= 5; ++op)
        EXPECT_EQ(call_words(plat::env().get_cap("devinf_before"), {op}).label(), -38)
            << "before init, " << op;

    struct Case {
        size_t psn_len;
        uint32_t field_b_len;
    };
    // The psn lengths are exactly at, above and below the 12 bytes that a reply keeps. The field_b
    // lengths are full, partial and empty.
    for (const Case c : {Case{12, 32}, Case{20, 7}, Case{3, 0}}) {
        Boot_fields f = fixed_fields();
        f.psn.assign(c.psn_len, 0x77);
        f.field_b_len = c.field_b_len;
        Own_table own;
        ASSERT_EQ(own.init(f), 0);
        kernite::TZ_devinf_server devinf(own.table);
        // Declared after the table and the server object, so it is destroyed before both at the
        // end of each round.
        svc_fakes::Server_thread server("devinf_own", &devinf);
        const plat::Cap g = plat::env().get_cap("devinf_own");
        // Unpacks words lowest byte first: 0x1234 becomes 34 12 00 00.
        auto reply_bytes = [](const std::vector<uint32_t> &w) {
            Bytes b;
            for (uint32_t x : w)
                for (int i = 0; i < 4; ++i)
                    b.push_back(static_cast<uint8_t>(x >> (8 * i)));
            return b;
        };
        std::vector<uint32_t> reply;
        ASSERT_EQ(call_words(g, {1}, &reply).label(), 0);
        Bytes b = reply_bytes(reply);
        // The reply starts with a word holding the length, and the data follows from byte 4.
        // Lengths here are at most 32, so the lowest byte is enough.
        EXPECT_EQ(b.at(0), c.field_b_len);
        EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 4 + c.field_b_len),
                  Bytes(f.field_b.begin(), f.field_b.begin() + c.field_b_len));
        ASSERT_EQ(call_words(g, {2}, &reply).label(), 0);
        EXPECT_EQ(reply, std::vector<uint32_t>{0x1234});
        ASSERT_EQ(call_words(g, {3}, &reply).label(), 0);
        EXPECT_EQ(reply, std::vector<uint32_t>{0});
        ASSERT_EQ(call_words(g, {4}, &reply).label(), 0);
        EXPECT_EQ(reply_bytes(reply), bytes(f.device_data));
        ASSERT_EQ(call_words(g, {5}, &reply).label(), 0);
        b = reply_bytes(reply);
        // A psn of 20 bytes is cut to 12 and the reported length is the cut one; one of 3 bytes is
        // kept whole.
        const size_t kept = std::min<size_t>(c.psn_len, 12);
        EXPECT_EQ(b.at(0), kept);
        EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 4 + kept), Bytes(kept, 0x77));
        // The first number past the last operation.
        EXPECT_EQ(call_words(g, {6}).label(), -38);
    }
}

}  // namespace
