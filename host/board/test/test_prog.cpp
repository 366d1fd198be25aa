// A program the board tests run on the device; what it does is its first
// argument:
//   serve <name>                 serves gate <name>: answers word 0 + 1
//   call <name> <n> [<irq>]      calls gate <name> with n, prints the answer, sends go-on
//                                (after that interrupt if one is named)
//   call_on_irq <name> <n> <irq> at the interrupt, calls gate <name> with n and prints
//                                the answer
//   crash                        dies of a segmentation fault
//   ram <pa> <irq>               maps the page at pa through "memory_client_ns"; at the
//                                interrupt prints its first word and writes that word + 1
//                                after it
//   map <service> <pa> <order>...  prints the answer to each mapping request
//   sem_hold <name>              takes the semaphore, sends go-on, dies holding it
//   sem_wait <name>              waits for the semaphore
//   kernel                       monitor call, log key and field transform, then
//                                follows the log-control word and the platform word
//   smc_on_irq <irq> <id> [<a1>] binds the interrupt; at each one makes the monitor call
//   tui <kind>                   asks "TZ_capmgr" for the TUI driver's service of that
//                                kind and sends it {1, 0x1000, 0, 0x2000, 0}
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/irq.h"
#include "platform/kernel_page.h"
#include "platform/msg_stream.h"
#include "platform/region.h"
#include "platform/server.h"
#include "platform/task_ops.h"

namespace {

using namespace plat;

const std::string &arg(size_t i)
{
    static const std::string none;
    return i < env().args().size() ? env().args()[i] : none;
}
uint64_t num(size_t i)
{
    return std::strtoull(arg(i).c_str(), nullptr, 0);
}

int result(Msgtag t)
{
    return t.has_error() ? ipc_failure(ipc_error(t)) : t.label();
}

[[noreturn]] void idle()
{
    for (;;)
        sleep(Timeout::never());
}

void go_on()
{
    Msgtag t = send(env().get_cap("ned_goon_signal"), Msgtag(0, 0));
    std::printf("go-on %d\n", result(t));
}

// An interrupt bound to number through "icu"; prints the outcome.
Cap bind_irq(uint32_t number)
{
    Cap irq = cap_alloc();
    int made = result(factory_create_irq(env().factory(), irq));
    Msg_stream ios;
    ios.put_u32(0);
    ios.put_u32(number);
    ios.put_cap(irq, rights::all);
    std::printf("irq bound %d %d\n", made, result(ios.call(env().get_cap("icu"), 0)));
    return irq;
}

class Plus_one : public Server_object {
public:
    int dispatch(uintptr_t, Msg_stream &ios) override
    {
        uint32_t v = ios.get_u32();
        ios.put_u32(v + 1);
        return 0;
    }
};

[[noreturn]] void serve()
{
    static Plus_one obj;
    Registry reg;
    bool ok = reg.register_obj(&obj, arg(1)).is_valid();
    std::printf("serving %s %s\n", arg(1).c_str(), ok ? "ok" : "failed");
    reg.loop();
}

[[noreturn]] void call_gate()
{
    Msg_stream ios;
    ios.put_u32(static_cast<uint32_t>(num(2)));
    Msgtag t = ios.call(env().get_cap(arg(1)), 0);
    std::printf("answer %d %u\n", result(t), ios.get_u32());
    if (!arg(3).empty()) {
        Cap irq = bind_irq(static_cast<uint32_t>(num(3)));
        while (irq_wait(irq) != 0) {
        }
    }
    go_on();
    idle();
}

[[noreturn]] void call_on_irq()
{
    Cap irq = bind_irq(static_cast<uint32_t>(num(3)));
    while (irq_wait(irq) != 0) {
    }
    Msg_stream ios;
    ios.put_u32(static_cast<uint32_t>(num(2)));
    Msgtag t = ios.call(env().get_cap(arg(1)), 0);
    std::printf("answer %d %u\n", result(t), ios.get_u32());
    std::fflush(stdout);
    idle();
}

// Maps the page at pa through service into a fresh area; the address, or
// null with the answer that refused it.
void *map_page(const std::string &service, uint64_t pa, uint32_t order, int &answer)
{
    Cap svc = env().get_cap(service);
    Msg_stream ios;
    for (uint32_t w : {0u, 0u, static_cast<uint32_t>(pa), static_cast<uint32_t>(pa >> 32), 6u, order})
        ios.put_u32(w);
    answer = result(ios.call(svc, 0));
    if (answer)
        return nullptr;
    uint32_t token = ios.get_u32();
    void *area = nullptr;
    if ((answer = rm_reserve_area(&area, uint64_t{1} << order, order)))
        return nullptr;
    utcb().br[0] = Rcv_window::for_mem(reinterpret_cast<uintptr_t>(area), order);
    for (uint32_t w : {1u, 0u, token, order, 6u, order})
        ios.put_u32(w);
    answer = result(ios.call(svc, 0));
    return answer ? nullptr : area;
}

[[noreturn]] void ram()
{
    int answer;
    auto *p = static_cast<volatile uint32_t *>(map_page("memory_client_ns", num(1), 12, answer));
    if (!p)
        std::printf("map failed %d\n", answer);
    if (!p)
        idle();
    Cap irq = bind_irq(static_cast<uint32_t>(num(2)));
    while (irq_wait(irq) != 0) {
    }
    uint32_t v = p[0];
    std::printf("read %#x\n", v);
    p[1] = v + 1;
    std::printf("wrote\n");
    idle();
}

[[noreturn]] void map()
{
    for (size_t i = 1; i + 2 < env().args().size(); i += 3) {
        int answer;
        map_page(arg(i), num(i + 1), static_cast<uint32_t>(num(i + 2)), answer);
        std::printf("map %s %s %d\n", arg(i).c_str(), arg(i + 1).c_str(), answer);
    }
    idle();
}

uint32_t sem_request(std::initializer_list<uint32_t> words, const std::string &name = {})
{
    Msg_stream ios;
    for (uint32_t w : words)
        ios.put_u32(w);
    ios.put_bytes(name.data(), name.size());
    Msgtag t = ios.call(env().get_cap("TZ_sem"), 0);
    return result(t) ? 0xFFFFFFFF : ios.get_u32();
}

uint32_t sem_create(const std::string &name)
{
    return sem_request({1, 1, 1, static_cast<uint32_t>(name.size())}, name);
}

[[noreturn]] void sem_hold()
{
    uint32_t id = sem_create(arg(1));
    std::printf("holding %u\n", sem_request({3, id, 1}));
    go_on();
    ::raise(SIGKILL);
    idle();
}

[[noreturn]] void sem_wait()
{
    uint32_t id = sem_create(arg(1));
    uint32_t r;
    while ((r = sem_request({3, id, 1})) != 0 && r != 3)
        sleep(Timeout::ms(10));
    std::printf("got %s %u\n", arg(1).c_str(), r);
    idle();
}

[[noreturn]] void kernel()
{
    Cap smc = cap_alloc();
    Msgtag t = factory_create_smc(env().factory(), smc);
    Utcb &u = utcb();
    u.mr[0] = 0;
    u.mr[1] = 0x310;
    u.mr[2] = 0xb2000008;
    u.mr[3] = u.mr[4] = 0;
    if (!result(t))
        t = plat::call(smc, Msgtag(-11, 3));
    std::printf("boot page %d %#llx\n", result(t), static_cast<unsigned long long>(u.mr[6]) << 32 | u.mr[5]);

    uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(i);
    int set = task_set_log_key(key, sizeof key);
    uint8_t out[5] = {};
    int r = task_log_transform("hello", 5, out);
    std::printf("transform %d %d %02x%02x%02x%02x%02x\n", set, r, out[0], out[1], out[2], out[3], out[4]);

    uint32_t first = kernel_log_word();
    std::printf("log word %#x\n", first);
    while (kernel_log_word() == first)
        sleep(Timeout::ms(5));
    std::printf("log word now %#x\n", kernel_log_word());
    while (kernel_platform_word() == 0)
        sleep(Timeout::ms(5));
    std::printf("platform word now %#x\n", kernel_platform_word());
    idle();
}

[[noreturn]] void smc_on_irq()
{
    Cap irq = bind_irq(static_cast<uint32_t>(num(1)));
    Cap smc = cap_alloc();
    factory_create_smc(env().factory(), smc);
    for (;;) {
        if (irq_wait(irq) != 0)
            continue;
        Utcb &u = utcb();
        u.mr[0] = 0;
        u.mr[1] = 0x310;
        u.mr[2] = static_cast<uint32_t>(num(2));
        u.mr[3] = static_cast<uint32_t>(num(3));
        u.mr[4] = 0;
        Msgtag t = plat::call(smc, Msgtag(-11, 3));
        std::printf("smc %d %#x\n", result(t), u.mr[4]);
    }
}

[[noreturn]] void tui()
{
    Msg_stream ios;
    for (uint32_t w :
         {1u, 1u, 0x00010001u, 0x01010101u, 0x01010101u, 0xba37cfb1u, 0x11e7d8bfu, 0x04062eb4u, 0x1553ef00u})
        ios.put_u32(w);
    ios.put_u32(static_cast<uint32_t>(num(1)));
    Cap slot = cap_alloc();
    set_rcv_cap(slot);
    int found = result(ios.call(env().get_cap("TZ_capmgr"), 0));
    for (uint32_t w : {1u, 0x1000u, 0u, 0x2000u, 0u})
        ios.put_u32(w);
    std::printf("tui %d %d\n", found, found ? found : result(ios.call(slot, 0)));
    idle();
}

}  // namespace

int main()
{
    const std::string &mode = arg(0);
    if (mode == "serve")
        serve();
    if (mode == "call")
        call_gate();
    if (mode == "call_on_irq")
        call_on_irq();
    if (mode == "ram")
        ram();
    if (mode == "map")
        map();
    if (mode == "sem_hold")
        sem_hold();
    if (mode == "sem_wait")
        sem_wait();
    if (mode == "kernel")
        kernel();
    if (mode == "smc_on_irq")
        smc_on_irq();
    if (mode == "tui")
        tui();
    if (mode == "crash") {
        std::printf("crashing\n");
        ::signal(SIGSEGV, SIG_DFL);  // a sanitizer's handler would turn it into an exit
        ::raise(SIGSEGV);
    }
    std::printf("unknown mode '%s'\n", mode.c_str());
    return 2;
}
