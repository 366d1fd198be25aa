// The TEE client library against a device whose key server and gate run as
// its programs: the contexts' request blocks go through the TEE driver, the
// rings and the gate's client-API handler to a stand-in loader that decodes
// them on its own and answers as an echo TA.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "echo_ta_fake.h"
#include "tee_client_api.h"
#include "tee_driver/seqpacket.h"

namespace {

using namespace std::chrono_literals;
using teec_test::Echo_ta_fake;

// Drives the client library against a booted device and checks both ends of each exchange: what
// the caller gets back, and which block the fake TA recorded. One device is booted for the whole
// fixture and shared by its tests, while every test gets a fresh context on it. Because the device
// outlives a test, tests compare counts of recorded blocks before and after a call, and undo what
// they switch on in the fake. The shutdown test boots a device of its own, since it stops it.
constexpr auto patience = 20s;  // a bound for waits, not a measured time
// The fake TA picks its behaviour by these numbers: echo transforms the parameters, short asks for
// more room than was given, lost leaves the result unwritten, dead reports a dead target, and hang
// keeps the caller waiting.
constexpr uint32_t cmd_echo = 1, cmd_short = 2, cmd_lost = 3, cmd_dead = 4, cmd_hang = 5;

const TEEC_UUID echo_uuid = {0x5ce0c432, 0x0ab0, 0x40e5, {0xa0, 0x56, 0x78, 0x2c, 0xa0, 0xe6, 0xab, 0xa2}};
// Differs from echo_uuid in the last octet alone, a3 for a2, so a lookup that compared less than
// the whole UUID would find the echo TA by mistake.
const TEEC_UUID other_uuid = {0x5ce0c432, 0x0ab0, 0x40e5, {0xa0, 0x56, 0x78, 0x2c, 0xa0, 0xe6, 0xab, 0xa3}};

// 8 MiB of pool: four contexts.
const char *const device_conf = "ram 0x40000000 0x10000000\n"
                                "secure 0x4e000000 0x2000000\n"
                                "boot_page 0x4e000000\n"
                                "queue_memory 0x44000000 0x30000\n"
                                "queue_irq 77\n"
                                "shm_pool 0x44100000 0x800000\n"
                                "log_level 3\n";

// The two programs depend on each other: kernite serves key, which portico uses, and portico
// serves vfs, which kernite uses.
const char *const start = "start kernite\n"
                          "cap TZ_key key serve\n"
                          "cap TZ_devinf devinf serve\n"
                          "cap TZ_vfs vfs\n"
                          "cap TZ_sem board:TZ_sem\n"
                          "cap rom board:rom\n"
                          "cap memory_client board:memory_client\n"
                          "cap memory_client_ns board:memory_client_ns\n"
                          "start portico\n"
                          "cap TZ_vfs vfs serve\n"
                          "cap TZ_msg msg serve\n"
                          "cap TZ_drm_int drm_int serve\n"
                          "cap TZ_reetime reetime serve\n"
                          "cap ned_goon_signal board:ned_goon_signal\n"
                          "cap TZ_key key\n"
                          "cap vra_loader board:loader\n"
                          "cap icu board:icu\n"
                          "cap TZ_capmgr board:TZ_capmgr\n"
                          "cap TZ_sem board:TZ_sem\n"
                          "cap memory_client board:memory_client\n"
                          "cap memory_client_ns board:memory_client_ns\n"
                          "signal msg 0x43\n"
                          "signal msg 0x44\n";

// A device in a directory of its own, booted with its normal world.
struct Device {
    // A failed boot does not throw. It leaves up false, which the tests assert before they go on,
    // and prints the console if there is a board to read it from.
    Device()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/teec_test_XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::create_directory(dir / "rom");
        std::filesystem::copy_file(LOG_CERT, dir / "rom/log.crt");
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before boot reads it. The same holds for start.txt.
        std::ofstream(dir / "device.conf")
            << device_conf << "program kernite " << KERNITE << "\nprogram portico " << PORTICO << "\n";
        std::ofstream(dir / "start.txt") << start;
        std::string error;
        board = board::Board::boot(dir / "device.conf", error, false, {}, {{"loader", &fake.loader()}});
        if (board) {
            // The fake needs the board's RAM, which exists only once boot has returned, and gets
            // it before the normal world is started.
            fake.attach(board->ram());
            up = board->boot_normal_world(patience);
        }
        if (!up && board)
            for (const std::string &l : board->console().lines())
                std::printf("console| %s\n", l.c_str());
    }
    ~Device()
    {
        // The board goes first: it was handed a pointer to the fake's loader and was booted from
        // files in this directory, so both have to outlast it.
        if (board) {
            board->shutdown();
            board.reset();
        }
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    // Declared ahead of board, so that it is built before the board and destroyed after it.
    Echo_ta_fake fake;
    std::unique_ptr<board::Board> board;
    // True only when the board booted and its normal world came up within patience.
    bool up = false;
};

class Client : public testing::Test {
protected:
    // Runs once before the first test of the fixture. A state left behind in the device is
    // therefore seen by the tests that follow.
    static void SetUpTestSuite() { device = new Device; }
    static void TearDownTestSuite()
    {
        delete device;
        device = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, which is why context
        // starts out zeroed.
        ASSERT_TRUE(device->up);
        ASSERT_EQ(TEEC_InitializeContext(device->dir.c_str(), &context), TEEC_SUCCESS);
    }
    void TearDown() override { TEEC_FinalizeContext(&context); }

    // A session on the echo TA.
    TEEC_Session open()
    {
        // The checks are EXPECTs because an ASSERT cannot be used in a function that returns a
        // value. After a failed open the caller still gets a session struct, and its later checks
        // fail too.
        TEEC_Session s{};
        uint32_t origin = 0;
        EXPECT_EQ(TEEC_OpenSession(&context, &s, &echo_uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
                  TEEC_SUCCESS);
        EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
        return s;
    }
    // Counts from the boot of the device and not from the start of the test, so compare it with an
    // earlier reading.
    static size_t seen_count() { return device->fake.seen().size(); }
    // Needs at least one recorded block, as back() on an empty list is undefined. It means the
    // last block of this test only while no other thread is sending.
    static teec_test::Seen_block last_seen() { return device->fake.seen().back(); }

    static inline Device *device = nullptr;
    TEEC_Context context{};
};

// Follows one session through its life. The block's cmd is 0 for open, 1 for invoke and 2 for
// close, with 6, 4 and 0 parameters.
TEST_F(Client, OpenInvokeAndCloseReachTheTaAsRequestBlocks)
{
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].value = {7, 8};
    TEEC_Session session{};
    uint32_t origin = 0;
    ASSERT_EQ(TEEC_OpenSession(&context, &session, &echo_uuid, TEEC_LOGIN_PUBLIC, nullptr, &op, &origin),
              TEEC_SUCCESS);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    // The operation was zeroed above, so the 1 was set by the library.
    EXPECT_EQ(op.started, 1u);
    auto b = last_seen();
    EXPECT_EQ(b.cmd, 0u);
    // Until the secure side writes the result, the block reads as a failure.
    EXPECT_EQ(b.ret, TEEC_ERROR_COMMUNICATION);
    EXPECT_EQ(b.ret_origin, TEEC_ORIGIN_COMMS);
    // Two parameters that describe the session come first, then the operation's four, unused ones
    // included: 2 + 4 = 6.
    ASSERT_EQ(b.num_params, 6u);
    // Both leading parameters are input values, 1, with 0x100 added. The caller's own input value
    // at index 2 has the plain 1.
    EXPECT_EQ(b.params[0].attr, 0x101u);
    EXPECT_EQ(b.params[1].attr, 0x101u);
    // The UUID's octets in RFC 4122 order in a, then b.
    EXPECT_EQ(b.params[0].a, 0xe540b00a32c4e05cu);
    // Read as little-endian words, the octets 5c e0 c4 32 0a b0 40 e5 give a, and a0 56 78 2c a0
    // e6 ab a2 give b.
    EXPECT_EQ(b.params[0].b, 0xa2abe6a02c7856a0u);
    EXPECT_EQ(b.params[1].a, 0u) << "public login: no client identity";
    EXPECT_EQ(b.params[1].b, 0u);
    EXPECT_EQ(b.params[1].c, TEEC_LOGIN_PUBLIC);
    EXPECT_EQ(b.params[2].attr, 1u);
    EXPECT_EQ(b.params[2].a, 7u);
    EXPECT_EQ(b.params[2].b, 8u);
    for (int i = 3; i < 6; ++i)
        EXPECT_EQ(b.params[i].attr, 0u);

    char inout[] = "hello";
    uint8_t out[8];
    // The filler shows which bytes were written back: the TA returns four, and the other four must
    // still be 0xEE.
    std::memset(out, 0xEE, sizeof out);
    op = {};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_MEMREF_TEMP_INOUT, TEEC_MEMREF_TEMP_OUTPUT,
                                     TEEC_VALUE_OUTPUT);
    // The TA adds one to both halves, so b wraps from 0xFFFFFFFF to 0 while a goes from 1 to 2. A
    // carry from one half into the other would show.
    op.params[0].value = {1, 0xFFFFFFFF};
    op.params[1].tmpref = {inout, 5};
    op.params[2].tmpref = {out, sizeof out};
    ASSERT_EQ(TEEC_InvokeCommand(&session, cmd_echo, &op, &origin), TEEC_SUCCESS);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    b = last_seen();
    EXPECT_EQ(b.cmd, 1u);
    EXPECT_EQ(b.func, cmd_echo);
    EXPECT_EQ(b.session, session.imp.session_id);
    ASSERT_EQ(b.num_params, 4u);
    EXPECT_EQ(b.params[0].attr, 3u);
    // Memory references have other numbers in the block than in the API: an inout reference goes
    // from 7 to 11 and an output one from 6 to 10. Value types keep theirs.
    EXPECT_EQ(b.params[1].attr, 11u);
    EXPECT_EQ(b.params[1].bytes, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(b.params[2].attr, 10u);
    // For a memory reference b holds the size, here the full 8 bytes on offer.
    EXPECT_EQ(b.params[2].b, 8u);
    EXPECT_EQ(b.params[3].attr, 2u);
    EXPECT_EQ(op.params[0].value.a, 2u);
    EXPECT_EQ(op.params[0].value.b, 0u);
    EXPECT_STREQ(inout, "olleh");
    // The TA fills half of an output buffer and the library writes the used size back: 8 offered,
    // 4 returned.
    EXPECT_EQ(op.params[2].tmpref.size, 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8),
              (std::vector<uint8_t>{0x40, 0x41, 0x42, 0x43, 0xEE, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(op.params[3].value.a, 0xA3u);
    EXPECT_EQ(op.params[3].value.b, 0xB3u);

    // Kept aside because the checks after the close still need the id.
    const uint32_t id = session.imp.session_id;
    TEEC_CloseSession(&session);
    b = last_seen();
    EXPECT_EQ(b.cmd, 2u);
    EXPECT_EQ(b.session, id);
    EXPECT_EQ(b.num_params, 0u);
    EXPECT_FALSE(device->fake.open_sessions().count(id));
    EXPECT_EQ(device->fake.outside_pool(), 0u);
}

// Mixes allocated and registered memory in one invocation, with two references to the same
// registered block, to check which bytes go out, which come back and in what order.
TEST_F(Client, SharedMemoryIsPassedWholeOrInPart)
{
    TEEC_Session session = open();
    TEEC_SharedMemory allocated{};
    allocated.size = 32;
    allocated.flags = TEEC_MEM_INPUT | TEEC_MEM_OUTPUT;
    ASSERT_EQ(TEEC_AllocateSharedMemory(&context, &allocated), TEEC_SUCCESS);
    ASSERT_NE(allocated.buffer, nullptr);
    auto *bytes = static_cast<uint8_t *>(allocated.buffer);
    for (int i = 0; i < 32; ++i)
        bytes[i] = static_cast<uint8_t>(i);

    std::vector<uint8_t> mine(16, 0x11);
    TEEC_SharedMemory registered{};
    registered.buffer = mine.data();
    registered.size = mine.size();
    // The reference to the whole block has no direction of its own; it takes it from these flags
    // and so arrives as output, 10.
    registered.flags = TEEC_MEM_OUTPUT;
    ASSERT_EQ(TEEC_RegisterSharedMemory(&context, &registered), TEEC_SUCCESS);

    TEEC_Operation op{};
    op.paramTypes =
        TEEC_PARAM_TYPES(TEEC_MEMREF_PARTIAL_INOUT, TEEC_MEMREF_PARTIAL_OUTPUT, TEEC_MEMREF_WHOLE, TEEC_NONE);
    // The order is parent, size, offset: 4 bytes at offset 8, which hold 8, 9, 10 and 11.
    op.params[0].memref = {&allocated, 4, 8};
    op.params[1].memref = {&registered, 8, 4};  // 8 bytes at offset 4
    // Size and offset do not count for a whole reference: they are zero here, yet the TA sees 16
    // bytes.
    op.params[2].memref = {&registered, 0, 0};
    uint32_t origin = 0;
    ASSERT_EQ(TEEC_InvokeCommand(&session, cmd_echo, &op, &origin), TEEC_SUCCESS);
    const auto b = last_seen();
    EXPECT_EQ(b.params[0].attr, 11u);
    EXPECT_EQ(b.params[0].bytes, (std::vector<uint8_t>{8, 9, 10, 11}));
    EXPECT_EQ(b.params[1].attr, 10u);
    EXPECT_EQ(b.params[2].attr, 10u) << "the whole of an output-only block";
    EXPECT_EQ(b.params[2].b, 16u);
    // Only the part named changes.
    std::vector<uint8_t> want(32);
    for (int i = 0; i < 32; ++i)
        want[i] = static_cast<uint8_t>(i);
    // The TA reverses the bytes it was given, so 8 to 11 come back as 11, 10, 9, 8 and the rest of
    // the block keeps its values.
    std::reverse(want.begin() + 8, want.begin() + 12);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 32), want);
    EXPECT_EQ(op.params[1].memref.size, 4u);
    // Half of 16. The partial reference put 0x40 to 0x43 at mine[4] to mine[7]; the whole one is
    // copied back after it and leaves 0x44 to 0x47 there. Results are thus written back in
    // parameter order.
    EXPECT_EQ(op.params[2].memref.size, 8u);
    // The whole block came back last: its first half the TA's pattern.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(mine[i], 0x40 + i) << i;
    // The first byte beyond the 8 returned. It keeps its filler, so the library copies back the
    // returned size and not the size offered.
    EXPECT_EQ(mine[8], 0x11);

    TEEC_ReleaseSharedMemory(&allocated);
    EXPECT_EQ(allocated.buffer, nullptr);
    TEEC_ReleaseSharedMemory(&registered);
    EXPECT_EQ(registered.buffer, mine.data());
    TEEC_CloseSession(&session);
}

// A block is sent out already marked as a communication failure, so a request that gets no result
// must read as one. The test loses requests in two ways: in the TA, and before they reach it.
TEST_F(Client, ALostRequestNeverReadsAsSuccess)
{
    TEEC_Session session = open();
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_VALUE_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].value = {5, 6};
    uint32_t origin = 0;
    EXPECT_EQ(TEEC_InvokeCommand(&session, cmd_lost, &op, &origin), TEEC_ERROR_COMMUNICATION);
    EXPECT_EQ(origin, TEEC_ORIGIN_COMMS);
    // An output value is copied back only when a result arrived, so the 5 set above survives.
    EXPECT_EQ(op.params[0].value.a, 5u) << "nothing written back";

    // The loader hands out no handler gate: the gate answers, the block is
    // never written.
    device->fake.loader().hand_out_no_gate(true);
    // Taken after the lost request, which the fake did record, so that the two calls below must
    // add nothing.
    const size_t before = seen_count();
    EXPECT_EQ(TEEC_InvokeCommand(&session, cmd_echo, &op, &origin), TEEC_ERROR_COMMUNICATION);
    EXPECT_EQ(origin, TEEC_ORIGIN_COMMS);
    TEEC_Session other{};
    EXPECT_EQ(TEEC_OpenSession(&context, &other, &echo_uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_ERROR_COMMUNICATION);
    EXPECT_EQ(seen_count(), before);
    // Must be undone here, since the device is shared with later tests, and before the close, so
    // that the close can reach the TA.
    device->fake.loader().hand_out_no_gate(false);
    TEEC_CloseSession(&session);
}

// Errors decided on the secure side keep their own code and origin: a TA's error names the trusted
// app, while a dead target or an unknown UUID names the TEE.
TEST_F(Client, ResultsOfTheSecureSideReachTheClient)
{
    TEEC_Session session = open();
    uint8_t out[8];
    std::memset(out, 0x55, sizeof out);
    TEEC_Operation op{};
    op.paramTypes = TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);
    op.params[0].tmpref = {out, sizeof out};
    uint32_t origin = 0;
    EXPECT_EQ(TEEC_InvokeCommand(&session, cmd_short, &op, &origin), TEEC_ERROR_SHORT_BUFFER);
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    // The size is written back even though the call failed, so the caller can retry with 24 bytes
    // in place of 8.
    EXPECT_EQ(op.params[0].tmpref.size, 24u) << "the size it needs";
    EXPECT_EQ(out[0], 0x55) << "nothing copied";

    EXPECT_EQ(TEEC_InvokeCommand(&session, cmd_dead, nullptr, &origin), TEEC_ERROR_TARGET_DEAD);
    EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
    EXPECT_EQ(last_seen().num_params, 0u) << "no operation, no parameters";

    TEEC_Session other{};
    EXPECT_EQ(TEEC_OpenSession(&context, &other, &other_uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_ERROR_ITEM_NOT_FOUND);
    EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
    TEEC_CloseSession(&session);
}

// Opens a session with several login methods and checks the identity in the second leading
// parameter. Logins that the API refuses must not produce a block.
TEST_F(Client, LoginsCarryTheClientsIdentity)
{
    struct Case {
        uint32_t method;
        const void *data;
        TEEC_Result result;
        uint32_t id;  // time_low of the identity sent
    };
    // Group logins take a pointer to the group id as their data; the process's effective group is
    // one it belongs to.
    const uint32_t group = ::getegid();
    // A group the process is expected not to be in, so naming it must be denied and not merely
    // called malformed.
    const uint32_t stranger = 0xFFFFFFF0;
    // User and application logins take their id from the process, and the group ones from the
    // data. The bad cases are a group login without data, a public login with data, and the
    // numbers 3 and 7, which no login method has.
    const Case cases[] = {
        {TEEC_LOGIN_USER, nullptr, TEEC_SUCCESS, static_cast<uint32_t>(::geteuid())},
        {TEEC_LOGIN_GROUP, &group, TEEC_SUCCESS, group},
        {TEEC_LOGIN_APPLICATION, nullptr, TEEC_SUCCESS, static_cast<uint32_t>(::geteuid())},
        {TEEC_LOGIN_GROUP_APPLICATION, &group, TEEC_SUCCESS, group},
        {TEEC_LOGIN_GROUP, &stranger, TEEC_ERROR_ACCESS_DENIED, 0},
        {TEEC_LOGIN_GROUP, nullptr, TEEC_ERROR_BAD_PARAMETERS, 0},
        {TEEC_LOGIN_PUBLIC, &group, TEEC_ERROR_BAD_PARAMETERS, 0},
        {3, nullptr, TEEC_ERROR_BAD_PARAMETERS, 0},
        {7, nullptr, TEEC_ERROR_BAD_PARAMETERS, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.method);
        const size_t before = seen_count();
        TEEC_Session s{};
        uint32_t origin = 0;
        EXPECT_EQ(TEEC_OpenSession(&context, &s, &echo_uuid, c.method, c.data, nullptr, &origin), c.result);
        if (c.result != TEEC_SUCCESS) {
            // The origin names the API itself and no block was recorded, so the refusal came
            // before anything was sent.
            EXPECT_EQ(origin, TEEC_ORIGIN_API);
            EXPECT_EQ(seen_count(), before);
            continue;
        }
        // For group 1000, 0x3e8, and method 2, the swapped id is 0xe8030000 and the swapped method
        // 0x0200, which lands in the top 16 bits: a is 0x02000000e8030000.
        const auto b = last_seen();
        EXPECT_EQ(b.params[1].c, c.method);
        // time_low most significant octet first, time_hi_and_version the method.
        EXPECT_EQ(b.params[1].a, __builtin_bswap32(c.id) | uint64_t{__builtin_bswap16(c.method)} << 48);
        TEEC_CloseSession(&s);
    }
}

// Feeds the library parameters, shared memory and null pointers it must turn down by itself, with
// the API as origin and no block recorded. The session is a working one, so the bad argument is
// the sole cause of each refusal.
TEST_F(Client, TheApiRefusesWhatItCannotSend)
{
    TEEC_Session session = open();
    TEEC_Context second{};
    ASSERT_EQ(TEEC_InitializeContext(device->dir.c_str(), &second), TEEC_SUCCESS);
    // Valid memory, but of the second context, whose staging area the first one cannot use.
    TEEC_SharedMemory foreign{};
    foreign.size = 16;
    foreign.flags = TEEC_MEM_INPUT;
    ASSERT_EQ(TEEC_AllocateSharedMemory(&second, &foreign), TEEC_SUCCESS);
    TEEC_SharedMemory input_only{};
    input_only.size = 16;
    input_only.flags = TEEC_MEM_INPUT;
    ASSERT_EQ(TEEC_AllocateSharedMemory(&context, &input_only), TEEC_SUCCESS);
    uint8_t byte = 0;

    struct Case {
        const char *name;
        uint32_t types;
        TEEC_Parameter p;
        TEEC_Result result;
    };
    // The types 4, 8 and 0xb name no parameter type. In the range cases 8 bytes at offset 9 end at
    // 17, past the 16 there are, and offset 17 is refused even with size 0. The 3 MiB buffer
    // exceeds a context's quarter of the 8 MiB pool; it has one real byte behind it, so the
    // refusal must come before any copying.
    std::vector<Case> cases = {
        {"type 4", 4, {}, TEEC_ERROR_BAD_PARAMETERS},
        {"type 8", 8, {}, TEEC_ERROR_BAD_PARAMETERS},
        {"type 0xb", 0xb, {}, TEEC_ERROR_BAD_PARAMETERS},
        {"no parent", TEEC_MEMREF_WHOLE, {.memref = {nullptr, 0, 0}}, TEEC_ERROR_BAD_PARAMETERS},
        {"another context's",
         TEEC_MEMREF_PARTIAL_INPUT,
         {.memref = {&foreign, 4, 0}},
         TEEC_ERROR_BAD_PARAMETERS},
        {"past its end",
         TEEC_MEMREF_PARTIAL_INPUT,
         {.memref = {&input_only, 8, 9}},
         TEEC_ERROR_BAD_PARAMETERS},
        {"offset past its end",
         TEEC_MEMREF_PARTIAL_INPUT,
         {.memref = {&input_only, 0, 17}},
         TEEC_ERROR_BAD_PARAMETERS},
        {"output into input-only",
         TEEC_MEMREF_PARTIAL_OUTPUT,
         {.memref = {&input_only, 4, 0}},
         TEEC_ERROR_BAD_PARAMETERS},
        {"beyond the context",
         TEEC_MEMREF_TEMP_INPUT,
         {.tmpref = {&byte, 3u << 20}},
         TEEC_ERROR_OUT_OF_MEMORY},
    };
    // Outside a template the untaken branch is still compiled, so the cast is needed to keep a
    // 32-bit build free of a narrowing error. Cut to 32 bits the size would be 0 and pass for an
    // empty buffer.
    if constexpr (SIZE_MAX > UINT32_MAX)  // a 32-bit size_t cannot name such a size
        cases.push_back({"beyond 32 bits",
                         TEEC_MEMREF_TEMP_INPUT,
                         {.tmpref = {&byte, static_cast<size_t>(uint64_t{1} << 32)}},
                         TEEC_ERROR_BAD_PARAMETERS});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = seen_count();
        TEEC_Operation op{};
        // The bad parameter sits at index 1, so checking the first one alone would not catch it.
        op.paramTypes = TEEC_PARAM_TYPES(TEEC_NONE, c.types, TEEC_NONE, TEEC_NONE);
        op.params[1] = c.p;
        uint32_t origin = 0;
        EXPECT_EQ(TEEC_InvokeCommand(&session, cmd_echo, &op, &origin), c.result);
        EXPECT_EQ(origin, TEEC_ORIGIN_API);
        EXPECT_EQ(seen_count(), before);
    }
    TEEC_SharedMemory bad{};
    bad.size = 8;
    // Bit 4 lies outside the input and output flags.
    bad.flags = 4;
    EXPECT_EQ(TEEC_AllocateSharedMemory(&context, &bad), TEEC_ERROR_BAD_PARAMETERS);
    bad.flags = TEEC_MEM_INPUT;
    // The flags are valid again, so the size is what gets refused, and with another code: too much
    // memory rather than a bad parameter.
    bad.size = TEEC_CONFIG_SHAREDMEM_MAX_SIZE + 1;
    EXPECT_EQ(TEEC_AllocateSharedMemory(&context, &bad), TEEC_ERROR_OUT_OF_MEMORY);
    // Back to an ordinary size, leaving the null buffer as the one fault. With size 0 registration
    // would accept it.
    bad.size = 8;
    bad.buffer = nullptr;
    EXPECT_EQ(TEEC_RegisterSharedMemory(&context, &bad), TEEC_ERROR_BAD_PARAMETERS);
    uint32_t origin = 0;
    EXPECT_EQ(TEEC_InvokeCommand(nullptr, cmd_echo, nullptr, &origin), TEEC_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(TEEC_OpenSession(&context, nullptr, &echo_uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_ERROR_BAD_PARAMETERS);
    EXPECT_EQ(TEEC_InitializeContext(nullptr, nullptr), TEEC_ERROR_BAD_PARAMETERS);

    // Memory is released before its context is finalized, because a release goes through the
    // context's state.
    TEEC_ReleaseSharedMemory(&input_only);
    TEEC_ReleaseSharedMemory(&foreign);
    TEEC_FinalizeContext(&second);
    TEEC_CloseSession(&session);
}

TEST_F(Client, ContextsShareThePoolAndThreadsShareAContext)
{
    // This fixture's context and three more fill the 8 MiB pool.
    std::array<TEEC_Context, 4> more{};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(TEEC_InitializeContext(device->dir.c_str(), &more[i]), TEEC_SUCCESS) << i;
    EXPECT_EQ(TEEC_InitializeContext(device->dir.c_str(), &more[3]), TEEC_ERROR_OUT_OF_MEMORY);
    TEEC_FinalizeContext(&more[2]);
    ASSERT_EQ(TEEC_InitializeContext(device->dir.c_str(), &more[2]), TEEC_SUCCESS) << "its region came back";

    std::vector<std::thread> clients;
    // Threads 0 to 2 have a context each, while 3 to 5 share the fixture's, so both separate
    // regions and one contended region are exercised at once.
    for (int t = 0; t < 6; ++t)
        clients.emplace_back([this, &more, t] {
            TEEC_Context *c = t < 3 ? &more[t] : &context;
            TEEC_Session s{};
            uint32_t origin = 0;
            ASSERT_EQ(TEEC_OpenSession(c, &s, &echo_uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
                      TEEC_SUCCESS);
            for (uint32_t i = 0; i < 40; ++i) {
                // The text is unique to thread and round, so bytes from another request, or left
                // from an earlier one, would not match.
                std::string text = "thread " + std::to_string(t) + " round " + std::to_string(i);
                TEEC_Operation op{};
                op.paramTypes =
                    TEEC_PARAM_TYPES(TEEC_VALUE_INOUT, TEEC_MEMREF_TEMP_INOUT, TEEC_NONE, TEEC_NONE);
                op.params[0].value = {i, static_cast<uint32_t>(t)};
                op.params[1].tmpref = {text.data(), text.size()};
                ASSERT_EQ(TEEC_InvokeCommand(&s, cmd_echo, &op, &origin), TEEC_SUCCESS);
                EXPECT_EQ(op.params[0].value.a, i + 1);
                EXPECT_EQ(op.params[0].value.b, static_cast<uint32_t>(t + 1));
                // Built anew, because text was overwritten in place by the reply.
                std::string want = "thread " + std::to_string(t) + " round " + std::to_string(i);
                std::reverse(want.begin(), want.end());
                EXPECT_EQ(text, want);
            }
            TEEC_CloseSession(&s);
        });
    // The threads use the contexts through references, so they must end before any context is
    // finalized.
    for (auto &c : clients)
        c.join();
    for (int i = 0; i < 3; ++i)
        TEEC_FinalizeContext(&more[i]);
    EXPECT_EQ(device->fake.outside_pool(), 0u);
}

// A device can be given as its directory or as the socket named tee inside it. A null name falls
// back to the environment variable.
TEST_F(Client, TheDeviceIsNamedOrTakenFromTheEnvironment)
{
    TEEC_Context c{};
    const std::string socket = (device->dir / "tee").string();
    EXPECT_EQ(TEEC_InitializeContext(socket.c_str(), &c), TEEC_SUCCESS);
    TEEC_FinalizeContext(&c);
    ::setenv("VKTEE_DEVICE", device->dir.c_str(), 1);
    EXPECT_EQ(TEEC_InitializeContext(nullptr, &c), TEEC_SUCCESS);
    TEEC_FinalizeContext(&c);
    ::setenv("VKTEE_DEVICE", (device->dir / "none").c_str(), 1);
    // Here the directory itself does not exist; the last check names one that exists but has no
    // socket in it.
    EXPECT_EQ(TEEC_InitializeContext(nullptr, &c), TEEC_ERROR_ITEM_NOT_FOUND);
    ::unsetenv("VKTEE_DEVICE");
    EXPECT_EQ(TEEC_InitializeContext((device->dir / "rom").c_str(), &c), TEEC_ERROR_ITEM_NOT_FOUND);
}

TEST_F(Client, AProgramInCBuildsAgainstTheHeaderAndRuns)
{
    // The program passes a null name, so this variable, the whole of its environment, is how it
    // finds the device.
    const std::string env = "VKTEE_DEVICE=" + device->dir.string();
    char *const envp[] = {const_cast<char *>(env.c_str()), nullptr};
    char *const argv[] = {const_cast<char *>(C_CLIENT), nullptr};
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output becomes the pipe; its copy of the read end is closed, as the
    // child has no use for it.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, C_CLIENT, &fa, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    std::string text;
    char buf[256];
    // The read returns 0 once every write end is closed, which is why the parent closed its own
    // first. Reading to the end before waiting also keeps the child from blocking on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    // The program sends 41 and 1 and gets each plus one, and its text comes back reversed.
    EXPECT_EQ(text, "value 42 2\nbuffer dlrow lamron\n");
}

// Messages that do not follow the driver's protocol are refused, and the
// connection serves on.
TEST_F(Client, TheDriverRefusesMalformedMessages)
{
    // This socket type keeps message boundaries, so one send is one request and one receive is one
    // reply.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (device->dir / "tee").c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Sends the words (with a memory file of size bytes, sealed or not) and
    // returns the reply's status.
    auto ask = [fd](std::vector<uint32_t> words, int file = -1) {
        // The words go out as they lie in memory, four bytes each; a file of -1 means that none is
        // attached.
        EXPECT_TRUE(tee_driver::send_message(fd, words.data(), words.size() * 4, file));
        uint8_t reply[16] = {};
        EXPECT_GE(::recv(fd, reply, sizeof reply, 0), 4);
        uint32_t status;
        std::memcpy(&status, reply, 4);
        return status;
    };
    auto area = [](uint32_t size, bool sealed) {
        // Sealing has to be allowed at creation, or the shrink seal below could not be added.
        const int f = ::memfd_create("area", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        EXPECT_EQ(::ftruncate(f, size), 0);
        if (sealed) {
            EXPECT_EQ(::fcntl(f, F_ADD_SEALS, F_SEAL_SHRINK), 0);
        }
        return f;
    };
    // The first word selects the message. A hello is 1, version, area size; a request is 2, block
    // offset, block size, number of ranges, then three words per range starting with offset and
    // size.
    constexpr uint32_t ok = 0, refused = 1;
    EXPECT_EQ(ask({2, 0, 32, 0}), refused) << "a request before hello";
    EXPECT_EQ(ask({1, 1, 4096}), refused) << "hello without its memory";
    EXPECT_EQ(ask({9}), refused);
    const int loose = area(4096, false), odd = area(4096 + 100, true), small = area(4096, true),
              good = area(8192, true);
    EXPECT_EQ(ask({1, 1, 4096}, loose), refused) << "a memory file that could shrink";
    EXPECT_EQ(ask({1, 1, 4196}, odd), refused) << "not whole pages";
    EXPECT_EQ(ask({1, 1, 8192}, small), refused) << "smaller than it says";
    EXPECT_EQ(ask({1, 2, 8192}, good), refused) << "another version";
    // The refused hellos before this one left no trace: the same connection still accepts a
    // correct one.
    EXPECT_EQ(ask({1, 1, 8192}, good), ok);
    EXPECT_EQ(ask({1, 1, 8192}, good), refused) << "a second hello";
    EXPECT_EQ(ask({2, 4, 32, 0}), refused) << "a block off its alignment";
    EXPECT_EQ(ask({2, 0, 0, 0}), refused) << "an empty block";
    // The area has 8192 bytes: 8160 + 64 = 8224 runs past it, as does the range below with 8000 +
    // 200 = 8200.
    EXPECT_EQ(ask({2, 8160, 64, 0}), refused) << "a block past the area";
    EXPECT_EQ(ask({2, 0, 32, 1, 8000, 200, 3}), refused) << "a range past the area";
    // The largest 32-bit size; added to an offset in 32 bits it could wrap round and look small.
    EXPECT_EQ(ask({2, 0, 32, 1, 0, 0xFFFFFFFF, 3}), refused);
    // Announces two ranges but carries the words of one, so the count must be checked against the
    // message's length.
    EXPECT_EQ(ask({2, 0, 32, 2, 0, 32, 3}), refused) << "fewer ranges than it says";
    for (int f : {loose, odd, small, good})
        ::close(f);
    ::close(fd);
}

// Stops a device while a request is held in the TA and checks that the waiting caller is let go
// with a communication error.
TEST(Client_shutdown, ARequestWaitingWhenTheDeviceStopsFails)
{
    Device d;
    ASSERT_TRUE(d.up);
    TEEC_Context c{};
    ASSERT_EQ(TEEC_InitializeContext(d.dir.c_str(), &c), TEEC_SUCCESS);
    TEEC_Session s{};
    uint32_t origin = 0;
    ASSERT_EQ(TEEC_OpenSession(&c, &s, &echo_uuid, TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_SUCCESS);
    TEEC_Result r = TEEC_SUCCESS;
    // r and origin are written by this thread, so they may be read again only after the join.
    std::thread waiting([&] { r = TEEC_InvokeCommand(&s, cmd_hang, nullptr, &origin); });
    const auto end = std::chrono::steady_clock::now() + patience;
    // The open is the first block and the hanging command the second. Stopping before the second
    // is seen would not test a request already under way. The loop gives up after patience.
    while (d.fake.seen().size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
    // The fake still holds the request, so the caller is freed by the shutdown and not by a late
    // answer. Device's destructor calls shutdown once more.
    EXPECT_TRUE(d.board->shutdown());
    waiting.join();
    EXPECT_EQ(r, TEEC_ERROR_COMMUNICATION);
    EXPECT_EQ(origin, TEEC_ORIGIN_COMMS);
    // Frees the held command only after the result has been checked.
    d.fake.release();
    TEEC_CloseSession(&s);
    TEEC_FinalizeContext(&c);
}

}  // namespace
