// The gate's start-up on a device: the key server and the gate run as the
// device's programs, the start script is a table of cases, and each case
// ends either with the normal world's core-TEE command answered or on the
// failure path with the failed step's line.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "board/board.h"
#include "board/smc_ids.h"

namespace {

using namespace std::chrono_literals;
using board::Board;
namespace smc = board::smc;

constexpr auto patience = 20s;  // a bound for waits, not a measured time

const char *const device_conf = "ram 0x40000000 0x10000000\n"
                                "secure 0x4e000000 0x2000000\n"
                                "boot_page 0x4e000000\n"
                                "queue_memory 0x44000000 0x30000\n"
                                "log_level 2\n";

const char *const kernite_block = "start kernite\n"
                                  "cap TZ_key key serve\n"
                                  "cap TZ_devinf devinf serve\n"
                                  "cap TZ_vfs vfs\n"
                                  "cap TZ_sem board:TZ_sem\n"
                                  "cap rom board:rom\n"
                                  "cap memory_client board:memory_client\n"
                                  "cap memory_client_ns board:memory_client_ns\n";

// The gate's block, without the capabilities a case takes away.
std::string portico_block(const std::string &without = {})
{
    std::string block = "start portico\n";
    for (const char *cap :
         {"cap TZ_vfs vfs serve", "cap TZ_msg msg serve", "cap TZ_drm_int drm_int serve",
          "cap TZ_reetime reetime serve", "cap ned_goon_signal board:ned_goon_signal", "cap TZ_key key",
          "cap icu board:icu", "cap TZ_sem board:TZ_sem", "cap memory_client board:memory_client",
          "cap memory_client_ns board:memory_client_ns"})
        if (without.empty() || std::string(cap).find(without) == std::string::npos)
            block += std::string(cap) + "\n";
    return block;
}

const std::string phases_done = "signal msg 0x43\nsignal msg 0x44\n";

class Startup : public testing::Test {
protected:
    Startup()
    {
        char tmpl[] = "/tmp/gate_startup_XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::create_directory(dir / "rom");
        std::filesystem::copy_file(LOG_CERT, dir / "rom/log.crt");
    }
    ~Startup() override
    {
        if (device && HasFailure())
            for (const std::string &l : device->console().lines())
                std::printf("console| %s\n", l.c_str());
        if (device) {
            EXPECT_TRUE(device->shutdown());
            EXPECT_TRUE(device->processes().empty());
            device.reset();
        }
        std::filesystem::remove_all(dir);
    }

    void boot(const std::string &start, const std::string &conf_extra = "queue_irq 77\n",
              const std::function<void(Board &)> &prepare = {})
    {
        std::ofstream conf(dir / "device.conf");
        conf << device_conf << conf_extra << "program kernite " << KERNITE << "\nprogram portico " << PORTICO
             << "\nprogram prog " << TEST_PROG << "\n";
        conf.close();
        std::ofstream(dir / "start.txt") << start;
        std::string error;
        device = Board::boot(dir / "device.conf", error, false, prepare);
        ASSERT_TRUE(device) << error;
    }
    bool seen(const std::string &text, std::chrono::milliseconds t = patience)
    {
        return device->console().wait_for(text, t);
    }
    // Whether the gate took the failure path: it ended after its boot-failed call.
    bool failed()
    {
        return seen("board: portico exited with status 0") && device->monitor().calls(smc::boot_failed) == 1;
    }

    std::filesystem::path dir;
    std::unique_ptr<Board> device;
};

TEST_F(Startup, TheDeviceBootsThroughBothPhases)
{
    boot(kernite_block + portico_block() + phases_done);
    ASSERT_TRUE(device->boot_normal_world(patience));
    EXPECT_TRUE(seen("portico: finished to start core service(num=1)"));
    EXPECT_TRUE(seen("portico: finished to start core tee(num=1)"));
    EXPECT_EQ(device->monitor().calls(smc::queues_ready), 1u);
    EXPECT_EQ(device->monitor().calls(smc::boot_failed), 0u);
    EXPECT_TRUE(std::filesystem::exists(dir / "nw/mnt/vendor/persist/LOG.ini"));
}

// The normal world posts only once it has written part 0's header again, not
// as soon as the gate's call has come in: a request posted while that call
// is still on its way would be wiped out by it.
TEST_F(Startup, TheNormalWorldPostsOnlyOnceTheQueuesAreReady)
{
    boot(kernite_block + portico_block() + phases_done, "queue_irq 77\n", [](Board &b) {
        b.monitor().set_fault(smc::queues_ready, [](const auto &) {
            std::this_thread::sleep_for(300ms);
            return std::optional<plat::Kernel_reply>();
        });
    });
    EXPECT_TRUE(device->boot_normal_world(patience));
}

// Every step that can fail, in turn: the gate logs the step's line, makes the
// boot-failed call and ends.
TEST_F(Startup, EachFailedStepTakesTheFailurePath)
{
    auto fault = [](uint32_t id) {
        return [id](Board &b) {
            b.monitor().set_fault(id, [](const auto &) {
                return std::optional<plat::Kernel_reply>({-5, 0});
            });
        };
    };
    struct Case {
        const char *what;
        std::string start;
        std::string conf;
        std::function<void(Board &)> prepare;
        std::vector<std::string> lines;
    };
    const std::string no_key_server = portico_block("TZ_key") + phases_done;
    const Case cases[] = {
        {"boot page call",
         kernite_block + portico_block() + phases_done,
         "queue_irq 77\n",
         fault(smc::boot_page),
         {"failed to get the boot page's address"}},
        {"key service",
         no_key_server,
         "queue_irq 77\n",
         {},
         {"failed to initialize secure key server(err=-2)"}},
        {"interrupt number call",
         kernite_block + portico_block() + phases_done,
         "queue_irq 77\n",
         fault(smc::queue_irq),
         {"failed to acquire irqnum(num=-1)"}},
        {"no interrupt",
         kernite_block + portico_block() + phases_done,
         "queue_irq -1\n",
         {},
         {"failed to acquire irqnum(num=-1)"}},
        {"interrupt binding",
         kernite_block + portico_block("icu") + phases_done,
         "queue_irq 77\n",
         {},
         {"failed to request irq(num=77)"}},
        {"go-on gate missing",
         kernite_block + portico_block("ned_goon_signal") + phases_done,
         "queue_irq 77\n",
         {},
         {"failed to query 'ned_goon_signal' cap", "failed to start core service(1)(err=-1)"}},
        {"failure status",
         kernite_block + portico_block() + "signal msg 0x44\n",
         "queue_irq 77\n",
         {},
         {"failed to start core service(num=1)", "failed to start core service(1)(err=-1)"}},
        {"queue memory call",
         kernite_block + portico_block() + phases_done,
         "queue_irq 77\n",
         fault(smc::queue_memory),
         {"failed to get the queue memory"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boot(c.start, c.conf, c.prepare);
        EXPECT_TRUE(failed());
        for (const std::string &l : c.lines)
            EXPECT_TRUE(seen(l, 1s)) << l;
        EXPECT_EQ(device->monitor().calls(smc::queues_ready), 0u);
        if (HasFailure())
            for (const std::string &l : device->console().lines())
                std::printf("console| %s\n", l.c_str());
        EXPECT_TRUE(device->shutdown());
        device.reset();
    }
}

TEST_F(Startup, FifteenSecondsWithoutStatusEndTheGate)
{
    boot(kernite_block + portico_block());
    EXPECT_TRUE(seen("failed to l4_ipc_wait (err=-2003)", 30s));
    EXPECT_TRUE(seen("failed to start core service(1)(err=-2)"));
    EXPECT_TRUE(failed());
}

// Status words as each phase reads them: 0xaa55 ends the core-service phase
// and is skipped in the core-TEE phase, 0x55aa ends that one.
TEST_F(Startup, StatusWordsInBothPhases)
{
    boot(kernite_block + portico_block() +
         "signal msg 0x42\nsignal msg 0x43\nsignal msg 0x43\nsignal msg 0x42\nsignal msg 0x44\n");
    EXPECT_FALSE(seen("finished to start core tee", 300ms)) << "the core-TEE phase waits for command 0x42";
    ASSERT_TRUE(device->boot_normal_world(patience));
    for (const char *l :
         {"portico: successed to start core service(num=1)", "portico: finished to start core service(num=2)",
          "portico: skip to start core tee(num=1)", "portico: successed to start core tee(num=2)",
          "portico: finished to start core tee(num=3)"})
        EXPECT_TRUE(seen(l, 1s)) << l;
}

// Once the core-TEE phase is over, every command 0x42 is answered at once,
// more of them than there are workers, and the gate still serves.
TEST_F(Startup, RepeatedCoreTeeCommandsAreAnsweredAtOnce)
{
    boot(kernite_block + portico_block() + phases_done);
    ASSERT_TRUE(device->boot_normal_world(patience));
    nwq::Nq_entry core_tee;
    core_tee.command = 0x42;
    std::vector<uint64_t> cookies;
    for (int i = 0; i < 6; ++i) {
        const auto c = device->post(core_tee, 2s);
        ASSERT_TRUE(c);
        cookies.push_back(*c);
    }
    for (uint64_t c : cookies)
        EXPECT_TRUE(device->wait_answer(c, 2s));
    nwq::Nq_entry unknown;
    unknown.command = 0x46;
    const auto c = device->post(unknown, 2s);
    ASSERT_TRUE(c);
    EXPECT_TRUE(device->wait_answer(*c, 2s));
}

// A status word after start-up is answered and dropped; it holds no thread.
TEST_F(Startup, LateStatusWordDoesNotBlockTheMessageService)
{
    boot(kernite_block + portico_block() +
         "start prog call_on_irq TZ_msg 66 90\ncap TZ_msg msg\ncap icu board:icu\n" + phases_done);
    ASSERT_TRUE(device->boot_normal_world(patience));
    // The program binds its interrupt at its own pace.
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!device->raise_irq(90) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(seen("prog: answer 0 0"));
    EXPECT_TRUE(seen("portico: start-up is over, status 0x0 dropped"));
}

}  // namespace
