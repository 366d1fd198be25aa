/*
 * Boots whole boards in a temporary directory and checks them from outside. Each test writes a
 * configuration and a start description whose programs are all the one test program, told by its
 * arguments what to do. The programs report on the console, so a test waits for a line, then acts
 * through interrupts, RAM or the board's own calls, and waits for the next line. Waiting for "irq
 * bound" before raising an interrupt is part of that order. The queue tests also play the gate,
 * reading and writing the shared queue memory themselves.
 */
#include "board/board.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "board/default_device.h"
#include "board/log_mask.h"
#include "board/smc_ids.h"
#include "portico/nq_layout.h"
#include "vkbytes/byte_order.h"
#include "vkvfs/window.h"

namespace {

using namespace board;
using namespace std::chrono_literals;

constexpr auto patience = 20s;  // a bound for waits, not a measured time

// The secure range is the top of RAM: 0x4e000000 + 0x2000000 = 0x50000000 = 0x40000000 +
// 0x10000000. The queue memory lies below it, in RAM the normal world can map.
const char *const base_config = "ram 0x40000000 0x10000000\n"
                                "secure 0x4e000000 0x2000000\n"
                                "boot_page 0x4e000000\n"
                                "queue_memory 0x44000000 0x30000\n"
                                "queue_irq 77\n";

// Gives each test its own device directory and, at the end, checks that shutdown leaves no process
// behind. A test may reset the board and boot again on the same directory to see what was kept.
class Device : public testing::Test {
protected:
    Device()
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/board_test_XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::create_directory(dir / device_files::rom);
    }
    ~Device() override
    {
        if (board && HasFailure())
            for (const std::string &l : board->console().lines())
                std::printf("console| %s\n", l.c_str());
        if (board) {
            // The list is taken before the shutdown because it must be empty afterwards; the saved
            // ids then show that the processes really ended and were not just forgotten.
            std::vector<int> before = board->processes();
            EXPECT_TRUE(board->shutdown());
            EXPECT_TRUE(board->processes().empty());
            for (int pid : before)
                EXPECT_FALSE(running(pid)) << pid;
            // The board goes before its directory is removed, since it keeps files there.
            board.reset();
        }
        std::filesystem::remove_all(dir);
    }
    // Whether the process exists and has not ended (a zombie has).
    static bool running(int pid)
    {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The state letter follows the program name, which stands in parentheses and may itself
        // contain some, so the last one is searched for. In "12 (a) b) Z 1" it is the one before "
        // Z". A process that is gone gives an empty string and counts as not running.
        size_t close = s.rfind(')');
        return close != std::string::npos && close + 2 < s.size() && s[close + 2] != 'Z' &&
               s[close + 2] != 'X';
    }

    // Boots the start description; every program named runs the test program.
    std::string boot(const std::string &start, std::initializer_list<const char *> programs,
                     const std::string &extra = {})
    {
        // Returns the boot error, empty on success, and leaves the result in board, which is null
        // after an error. Both files are written anew, so a second call replaces the first
        // description.
        std::ofstream conf(dir / device_files::config);
        conf << base_config << extra;
        for (const char *p : programs)
            conf << "program " << p << " " << TEST_PROG << "\n";
        // Closed so that the text has reached the file before the board reads it; the start file's
        // temporary stream does the same at the end of its statement.
        conf.close();
        std::ofstream(dir / device_files::start) << start;
        std::string error;
        board = Board::boot(dir / device_files::config, error);
        return error;
    }
    bool seen(const std::string &text) { return board->console().wait_for(text, patience); }
    // Index of the first console line that contains text, or -1.
    int line_of(const std::string &text)
    {
        // Looks once and does not wait, so a line is only sure to be found here if it comes before
        // one that seen has already waited for.
        auto lines = board->console().lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(text) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }

    std::filesystem::path dir;
    std::unique_ptr<Board> board;
};

TEST_F(Device, ProgramsCallEachOtherPacedByGoOn)
{
    // The serving program answers its argument plus one, hence 41 gives 42, 1 gives 2 and 7 gives
    // 8. "client" and "late" hold the go-on signal, so one interrupt to the client is enough to
    // set off both remaining steps.
    ASSERT_EQ(boot("start server serve calc_s\n"
                   "cap calc_s calc serve\n"
                   "start client call calc 41 60\n"
                   "cap calc calc\n"
                   "cap icu board:icu\n"
                   "cap ned_goon_signal board:ned_goon_signal\n"
                   "next late call other_name 1\n"
                   "cap other_name calc\n"
                   "cap ned_goon_signal board:ned_goon_signal\n"
                   "next last call calc 7\n"
                   "cap calc calc\n",
                   {"server", "client", "late", "last"}),
              "");
    ASSERT_TRUE(seen("client: answer 0 42"));
    ASSERT_TRUE(seen("client: irq bound 0 0"));
    // Nothing more starts before the client's go-on message.
    EXPECT_EQ(line_of("board: starting late"), -1);
    ASSERT_TRUE(board->raise_irq(60));
    ASSERT_TRUE(seen("late: answer 0 2"));
    ASSERT_TRUE(seen("last: answer 0 8"));
    ASSERT_TRUE(seen("board: start script done"));
    EXPECT_LT(line_of("board: starting late"), line_of("board: starting last"));
    EXPECT_GE(line_of("server: serving calc_s ok"), 0);
    // The last program has no "ned_goon_signal".
    EXPECT_TRUE(seen("last: go-on -2004"));
}

TEST_F(Device, ACrashIsReportedAndTheBoardGoesOn)
{
    // The crasher is the first boot step, so the later answers (1 + 1 and 2 + 1) come from
    // programs that ran on a board which had already started a failing one. Signal 11 is SIGSEGV.
    ASSERT_EQ(boot("start crasher crash\n"
                   "start server serve calc\n"
                   "cap calc calc serve\n"
                   "start client call calc 1\n"
                   "cap calc calc\n"
                   "cap ned_goon_signal board:ned_goon_signal\n"
                   "next after call calc 2\n"
                   "cap calc calc\n",
                   {"crasher", "server", "client", "after"}),
              "");
    ASSERT_TRUE(seen("board: crasher crashed (signal 11)"));
    EXPECT_TRUE(seen("after: answer 0 3"));
}

TEST_F(Device, ASemaphoreHolderThatDiesDoesNotBlockTheOthers)
{
    // The waiter is a "next" step and starts on the holder's go-on message. Signal 9 is SIGKILL,
    // which leaves the holder no chance to release the lock itself.
    ASSERT_EQ(boot("start holder sem_hold lock\n"
                   "cap TZ_sem board:TZ_sem\n"
                   "cap ned_goon_signal board:ned_goon_signal\n"
                   "next waiter sem_wait lock\n"
                   "cap TZ_sem board:TZ_sem\n",
                   {"holder", "waiter"}),
              "");
    ASSERT_TRUE(seen("holder: holding 0"));
    ASSERT_TRUE(seen("board: holder crashed (signal 9)"));
    EXPECT_TRUE(seen("waiter: got lock 0"));
}

TEST_F(Device, RamIsSharedBothWays)
{
    // Clear of the queue memory, which ends at 0x44030000, and below the secure range.
    const uint64_t pa = 0x44100000;
    ASSERT_EQ(boot("start reader ram 0x44100000 40\n"
                   "cap memory_client_ns board:memory_client_ns\n"
                   "cap icu board:icu\n",
                   {"reader"}),
              "");
    ASSERT_TRUE(seen("reader: irq bound 0 0"));
    // Little-endian bytes of 0x12345678. The program puts that value plus one, 0x12345679, in the
    // next word, so the first byte read back is 0x79 and the last is still 0x12.
    const uint8_t v[4] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_TRUE(board->ram().write(pa, v));
    ASSERT_TRUE(board->raise_irq(40));
    ASSERT_TRUE(seen("reader: wrote"));
    EXPECT_GE(line_of("reader: read 0x12345678"), 0);
    uint8_t back[4] = {};
    ASSERT_TRUE(board->ram().read(pa + 4, back));
    EXPECT_EQ(back[0], 0x79);
    EXPECT_EQ(back[3], 0x12);
}

TEST_F(Device, MappingRefusals)
{
    // The secure address is tried through both names, which shows that the refusal depends on the
    // capability used and not on the address alone. 0x60000000 lies past the end of RAM at
    // 0x50000000.
    ASSERT_EQ(boot("start mapper map memory_client_ns 0x4e000000 12 memory_client 0x4e000000 12 "
                   "memory_client 0x60000000 12 memory_client_ns 0x44000000 12\n"
                   "cap memory_client_ns board:memory_client_ns\n"
                   "cap memory_client board:memory_client\n",
                   {"mapper"}),
              "");
    EXPECT_TRUE(seen("mapper: map memory_client_ns 0x4e000000 -22"));  // secure memory
    EXPECT_TRUE(seen("mapper: map memory_client 0x4e000000 0"));
    EXPECT_TRUE(seen("mapper: map memory_client 0x60000000 -22"));  // outside RAM
    EXPECT_TRUE(seen("mapper: map memory_client_ns 0x44000000 0"));
}

TEST_F(Device, KernelChannelAndPublishedWords)
{
    ASSERT_EQ(boot("start k kernel\n", {"k"}, "log_level 3\n"), "");
    ASSERT_TRUE(seen("k: boot page 0 0x4e000000"));
    // The bytes 0 to 31 serve as the key. The expected text is computed here with log_mask_bytes,
    // so the test compares the channel's answer with the board's own mask function; five bytes
    // make ten hex digits and a terminating zero.
    uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(i);
    uint8_t expected[5];
    log_mask_bytes(key, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>("hello"), 5), expected);
    char hex[11];
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x%02x", expected[0], expected[1], expected[2], expected[3],
                  expected[4]);
    EXPECT_TRUE(seen(std::string("k: transform 0 0 ") + hex));
    // Log level 3 appears as 3 * 4 = 0xc. The words set below must reach the program while it
    // runs, without a new boot.
    ASSERT_TRUE(seen("k: log word 0xc"));
    board->set_log_word(0x20000010);
    EXPECT_TRUE(seen("k: log word now 0x20000010"));
    board->set_platform_word(0x4000);
    EXPECT_TRUE(seen("k: platform word now 0x4000"));
}

TEST_F(Device, MonitorFaultsAndInterrupts)
{
    ASSERT_EQ(boot("start s smc_on_irq 50 0xb2000032\ncap icu board:icu\n", {"s"}), "");
    ASSERT_TRUE(seen("s: irq bound 0 0"));
    ASSERT_TRUE(board->raise_irq(50));
    ASSERT_TRUE(seen("s: smc 0 "));
    // The handler's reply takes the place of the monitor's answer for this one function, so the
    // same interrupt that gave 0 before now gives -5.
    board->monitor().set_fault(smc::random_word, [](const Monitor::Smc_in &) {
        return std::optional<plat::Kernel_reply>(plat::Kernel_reply{-5, 0});
    });
    ASSERT_TRUE(board->raise_irq(50));
    EXPECT_TRUE(seen("s: smc -5 "));
    // The call that met the fault is counted as well as the one before it.
    EXPECT_EQ(board->monitor().calls(smc::random_word), 2u);
    // No program has bound interrupt 51, and raise_irq reports that.
    EXPECT_FALSE(board->raise_irq(51));
}

TEST_F(Device, TheMonitorPublishesTheLogLevel)
{
    ASSERT_EQ(boot("start s smc_on_irq 50 0x10 5\ncap icu board:icu\n", {"s"}, "log_level 3\nlog_masked 1\n"),
              "");
    // Level 3 gives 0xc and log_masked adds 0x20000000. The call made at the interrupt passes 5,
    // so the word becomes 5 * 4 = 0x14 with the masked bit kept.
    EXPECT_EQ(board->log_word(), 0x2000000cu);
    ASSERT_TRUE(seen("s: irq bound 0 0"));
    ASSERT_TRUE(board->raise_irq(50));
    ASSERT_TRUE(seen("s: smc 0 "));
    EXPECT_EQ(board->log_word(), 0x20000014u);
}

// The queue memory of base_config: three parts of 0x10000 bytes, 1023 slots each.
constexpr uint64_t part0 = 0x44000000, part1 = part0 + 0x10000, part2 = part1 + 0x10000;
constexpr uint64_t max_slots = 1023;
// In normal RAM, above the queue memory and below the secure range, so a window here is
// acceptable.
constexpr uint64_t window_pa = 0x45000000;
namespace nq = portico::nq;

// Waits until the condition holds; false on timeout.
bool soon(const std::function<bool()> &condition)
{
    // Polls, because a change to a word in RAM puts no line on the console that a test could wait
    // for.
    for (auto end = std::chrono::steady_clock::now() + patience; std::chrono::steady_clock::now() < end;) {
        if (condition())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// A device with queue memory in use. The test stands in for the gate on the memory side, while
// three small programs make the calls the gate would make, each set off by its own interrupt.
class Queues : public Device {
protected:
    // Boots programs that make the secure side's calls: "ready" 0xb2000007 at
    // interrupt 50, "notify" 0x33000002 at 51, "queue" a harmless one at the
    // queue interrupt.
    void boot_queues()
    {
        ASSERT_EQ(boot("start ready smc_on_irq 50 0xb2000007\ncap icu board:icu\n"
                       "start notify smc_on_irq 51 0x33000002\ncap icu board:icu\n"
                       "start queue smc_on_irq 77 0xb2000032\ncap icu board:icu\n",
                       {"ready", "notify", "queue"}),
                  "");
        for (const char *p : {"ready", "notify", "queue"})
            ASSERT_TRUE(seen(std::string(p) + ": irq bound 0 0"));
    }
    uint64_t word(uint64_t pa)
    {
        uint8_t b[8] = {};
        // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return
        // nothing. After a failed read the zeroed buffer gives 0.
        EXPECT_TRUE(board->ram().read(pa, b));
        return vkbytes::load_le64(b);
    }
    nq::Nq_entry slot(uint64_t part, uint64_t index)
    {
        std::array<uint8_t, nq::entry_size> b{};
        EXPECT_TRUE(board->ram().read(part + nq::slot_offset(index), b));
        return nq::load_entry(b);
    }
    // Plays the gate: produces entry in part 1 slot index.
    void gate_produces(uint64_t index, const nq::Nq_entry &entry)
    {
        // The slot is filled before the producer count moves, so a reader that sees the new count
        // finds a complete entry. The count is index + 1: slot 0 makes it 1.
        ASSERT_TRUE(board->ram().write(part1 + nq::slot_offset(index), nq::store_entry(entry)));
        uint8_t producer[8];
        vkbytes::store_le64(producer, index + 1);
        ASSERT_TRUE(board->ram().write(part1 + nq::off_producer, producer));
    }
    // Plays the gate's 0x33000002 call.
    void gate_notifies() { ASSERT_TRUE(board->raise_irq(51)); }
};

TEST_F(Queues, ReadyRewritesPartZerosHeaderAndANotificationDrainsPartOne)
{
    boot_queues();
    // Part 0 offers two slots fewer than the others, 1021 instead of 1023.
    EXPECT_EQ(word(part0 + nq::off_slot_count), max_slots - 2);
    EXPECT_EQ(word(part1 + nq::off_slot_count), max_slots);
    EXPECT_EQ(word(part2 + nq::off_slot_count), max_slots);
    // The gate's build identification covers part 0's header until it reports its queues set up.
    const std::vector<uint8_t> build_id(nq::build_id_end, 0x5a);
    // Overwrites the header, slot count included, so the values checked after the ready call can
    // only be there if the board wrote them again.
    ASSERT_TRUE(board->ram().write(part0, build_id));
    ASSERT_TRUE(board->raise_irq(50));
    ASSERT_TRUE(seen("ready: smc 0 "));
    EXPECT_EQ(word(part0 + nq::off_slot_count), max_slots - 2);
    EXPECT_EQ(word(part0 + nq::off_producer), 0u);

    nq::Nq_entry request;
    request.command = nq::client_api;
    request.sub_command = 2;
    request.param0 = 0xFFFF000E;
    const auto cookie = board->post(request, patience);
    ASSERT_TRUE(cookie);
    // post chooses the cookie, so it is filled in here before the whole slot is compared.
    request.cookie = *cookie;
    EXPECT_EQ(slot(part0, 0), request);
    EXPECT_EQ(word(part0 + nq::off_producer), 1u);
    EXPECT_TRUE(seen("queue: smc 0 "));  // the queue interrupt went through "icu"

    nq::Nq_entry answer = request;
    answer.param1 = 7;
    gate_produces(0, answer);
    // The answer already lies in part 1, so this short wait has to fail for want of a
    // notification; the same wait succeeds after gate_notifies.
    EXPECT_FALSE(board->wait_answer(*cookie, 50ms));  // part 1 is read only when notified
    gate_notifies();
    EXPECT_EQ(board->wait_answer(*cookie, patience), answer);
}

TEST_F(Queues, TheFileAgentRunsDoorbellsOnTheHandedOverWindow)
{
    boot_queues();
    ASSERT_TRUE(board->raise_irq(50));
    ASSERT_TRUE(seen("ready: smc 0 "));
    // Windows the gate would refuse are not handed over.
    EXPECT_FALSE(board->give_window(window_pa, vkvfs::window_min - 1, patience));
    EXPECT_FALSE(board->give_window(window_pa + 8, vkvfs::window_min, patience));
    EXPECT_FALSE(board->give_window(0x4e000000, vkvfs::window_min, patience));  // secure
    EXPECT_EQ(word(part0 + nq::off_producer), 0u);

    // give_window does not return before the gate answers, and the test is the gate, so the call
    // runs on another thread while this one produces the answer.
    auto given = std::async(std::launch::async,
                            [&] { return board->give_window(window_pa, vkvfs::window_min, patience); });
    ASSERT_TRUE(soon([&] { return word(part0 + nq::off_producer) == 1; }));
    const nq::Nq_entry hand_over = slot(part0, 0);
    EXPECT_EQ(hand_over.command, nq::trigger);
    EXPECT_EQ(hand_over.sub_command, nq::sub_file_service);
    EXPECT_EQ(hand_over.param0, window_pa);
    EXPECT_EQ(hand_over.param1, vkvfs::window_min);
    // The answer is the posted entry itself, so it carries the cookie the board waits for.
    gate_produces(0, hand_over);
    gate_notifies();
    ASSERT_TRUE(given.get());
    EXPECT_FALSE(board->give_window(window_pa, vkvfs::window_min, patience));  // the gate keeps the first

    // mkdir "/made" in the window, then the gate's doorbell.
    const char path[] = "/made";
    std::array<uint8_t, 20> header{};
    vkbytes::store_le32(&header[vkvfs::off_command], vkvfs::cmd_mkdir);
    // The length counts from the start of the window and includes the path's terminating zero, so
    // "/made" adds 6 bytes to the payload offset.
    vkbytes::store_le32(&header[vkvfs::off_length], vkvfs::payload_offset + sizeof path);
    vkbytes::store_le32(&header[vkvfs::off_arg1], 0700);
    ASSERT_TRUE(board->ram().write(window_pa, header));
    ASSERT_TRUE(board->ram().write(window_pa + vkvfs::payload_offset,
                                   std::span(reinterpret_cast<const uint8_t *>(path), sizeof path)));
    nq::Nq_entry doorbell;
    doorbell.command = nq::ree_reply;
    doorbell.sub_command = nq::sub_doorbell;
    doorbell.cookie = 0x77;
    // Slot 0 of part 1 was used by the answer to the hand-over, so the doorbell goes in slot 1 and
    // the producer count becomes 2.
    gate_produces(1, doorbell);
    gate_notifies();
    // The doorbell coming back in part 2 is the sign that the command has finished, so the window
    // is read after it and not before.
    ASSERT_TRUE(soon([&] { return word(part2 + nq::off_producer) == 1; }));
    EXPECT_EQ(slot(part2, 0), doorbell);
    ASSERT_TRUE(board->ram().read(window_pa, header));
    EXPECT_EQ(vkbytes::load_le32(&header[vkvfs::off_command]), 0u);  // the result
    EXPECT_TRUE(std::filesystem::is_directory(dir / device_files::sandbox / "made"));
}

TEST_F(Device, TheRpmbDeviceKeepsItsStateInTheDeviceDirectory)
{
    ASSERT_EQ(boot("start k kernel\n", {"k"}, "rpmb_blocks 0x100\n"), "");
    EXPECT_EQ(board->rpmb().block_count(), 0x100u);
    // In an RPMB frame the key field starts at byte 196 and the request type ends at byte 511. The
    // result comes back in bytes 508 and 509, high byte first, with 0 for success.
    std::vector<uint8_t> frame(512);
    frame[196] = 0x5a;
    frame[511] = 0x01;  // program the key
    ASSERT_EQ(board->rpmb().control(9, frame), 0);
    EXPECT_EQ(frame[509], 0);
    EXPECT_FALSE(board->property("rpmb.flag"));
    // Ends the first board so that the second boot has to take the key from the file in the device
    // directory.
    board.reset();
    EXPECT_TRUE(std::filesystem::exists(dir / device_files::rpmb));

    ASSERT_EQ(boot("start k kernel\n", {"k"}, "rpmb_blocks 0x100\n"), "");
    EXPECT_TRUE(board->rpmb().key_programmed());
    board.reset();
    // The stored state was made for 0x100 = 256 blocks, so a configuration asking for 0x200 = 512
    // must be refused and not resize it.
    EXPECT_NE(boot("start k kernel\n", {"k"}, "rpmb_blocks 0x200\n").find("not 512"), std::string::npos);
}

TEST_F(Device, TheCapabilityManagerHandsOutRecordingServices)
{
    // Service 1 is configured and service 2 is not, so "one" succeeds and "two" gets -2. What
    // "one" sent is then found in the recording under the same UUID and number.
    const char *tui = "capmgr ba37cfb1-d8bf-11e7-b42e-060400ef5315 1\n";
    ASSERT_EQ(boot("start one tui 1\ncap TZ_capmgr board:TZ_capmgr\n"
                   "start two tui 2\ncap TZ_capmgr board:TZ_capmgr\n",
                   {"one", "two"}, tui),
              "");
    ASSERT_TRUE(seen("one: tui 0 0"));
    ASSERT_TRUE(seen("two: tui -2 -2"));
    auto uuid = board->config().capmgr.at(0).uuid;
    EXPECT_EQ(board->capmgr_messages(uuid, 1),
              (std::vector<std::vector<uint32_t>>{{1, 0x1000, 0, 0x2000, 0}}));
    EXPECT_TRUE(board->capmgr_messages(uuid, 2).empty());
}

// The default device with the test program in place of each of its programs
// and the start blocks of all of them: its files are accepted and its boot
// programs start.
TEST_F(Device, TheDefaultDeviceBoots)
{
    std::string error;
    ASSERT_TRUE(write_default_device(dir, error)) << error;
    std::ifstream in(dir / device_files::config);
    std::string conf, line;
    // The program lines are dropped and written again with the test program as their file; the
    // rest of the default configuration is used as it was written.
    while (std::getline(in, line))
        if (!line.starts_with("program "))
            conf += line + "\n";
    in.close();
    std::string start;
    for (const char *p : {"kernite", "portico", "blockstore", "warden", "tarunner", "signals"}) {
        // "signals" has a start block but no program of its own, so it gets no program line.
        if (std::string(p) != "signals")
            conf += std::string("program ") + p + " " + TEST_PROG + "\n";
        std::ifstream block(std::string(DEFAULT_START_BLOCKS) + "/" + p + ".txt");
        ASSERT_TRUE(block) << p;
        // The added newline keeps a block that lacks a final one from running into the next.
        start += std::string(std::istreambuf_iterator<char>(block), {}) + "\n";
    }
    std::ofstream(dir / device_files::config) << conf;
    std::ofstream(dir / device_files::start) << start;
    board = Board::boot(dir / device_files::config, error);
    ASSERT_TRUE(board) << error;
    // The exit reports show that both boot programs were started. No go-on message was sent, so
    // blockstore must not have been.
    EXPECT_TRUE(seen("board: kernite exited with status 2"));
    EXPECT_TRUE(seen("board: portico exited with status 2"));
    EXPECT_EQ(line_of("board: starting blockstore"), -1);
}

TEST_F(Device, StartDescriptionsAreCheckedAtBoot)
{
    struct {
        std::string start;
        std::string error;
    } cases[] = {
        {"start a serve x\ncap x x serve\nstart nothere\n", "start.txt line 3: unknown program 'nothere'"},
        {"start a\nstart a\n", "start.txt line 2: duplicate program 'a'"},
        {"start a\ncap x\n", "start.txt line 2: 'cap' takes a name, a gate and 'serve'"},
        {"start missing\n", "start.txt line 1: unknown program 'missing'"},  // configured, not built
    };
    for (auto &c : cases) {
        // Each case boots in the same directory with its own start text. The whole message is
        // compared, including the number of the faulty line, and no board may come back with it.
        EXPECT_EQ(boot(c.start, {"a"}, "program missing /nonexistent/missing\n"), c.error);
        EXPECT_FALSE(board);
    }
}

}  // namespace
