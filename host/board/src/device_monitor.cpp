#include "board/device_monitor.h"

#include <sys/random.h>

#include <cerrno>

#include "board/smc_ids.h"
#include "vkbytes/byte_order.h"

namespace board {
namespace {

using Smc_in = Monitor::Smc_in;
using Smc_out = Monitor::Smc_out;
using plat::Kernel_reply;

constexpr int refused = -22;
constexpr unsigned arg1 = 3;
constexpr unsigned rot_chunk_words = 4;
constexpr unsigned rot_chunks = 96 / 16;
constexpr uint32_t max_log_level = 7;
constexpr uint32_t preloader_not_programmed = 1;

void put_u64(Smc_out &out, unsigned lo, uint64_t v)
{
    out[lo] = static_cast<uint32_t>(v);
    out[lo + 1] = static_cast<uint32_t>(v >> 32);
}

Monitor::Handler answer_nothing()
{
    return [](const Smc_in &, Smc_out &, Monitor::Caller &) { return Kernel_reply{}; };
}

// One random word from the host's random source in MR4.
Kernel_reply random_word(Smc_out &out)
{
    uint32_t w;
    ssize_t n;
    do
        n = ::getrandom(&w, sizeof w, 0);
    while (n < 0 && errno == EINTR);
    if (n != sizeof w)
        return {refused, 0};
    out[4] = w;
    return {};
}

}  // namespace

void install_device_handlers(Monitor &m, const Device_config &c, Monitor_hooks hooks)
{
    m.add(smc::boot_page, [pa = c.boot_page](const Smc_in &, Smc_out &out, Monitor::Caller &) {
        put_u64(out, 5, pa);
        return Kernel_reply{};
    });
    m.add(smc::queue_irq, [irq = c.queue_irq](const Smc_in &, Smc_out &out, Monitor::Caller &) {
        out[0] = irq < 0 ? 1 : 0;
        out[1] = static_cast<uint32_t>(irq);
        return Kernel_reply{};
    });
    m.add(smc::queue_memory, [q = c.queue_memory](const Smc_in &, Smc_out &out, Monitor::Caller &) {
        put_u64(out, 5, q.base);
        put_u64(out, 7, q.size);
        return Kernel_reply{};
    });
    m.add(smc::features, [f = c.feature_flags](const Smc_in &, Smc_out &out, Monitor::Caller &) {
        out[3] = f;
        return Kernel_reply{};
    });
    m.add(smc::log_level, [set = hooks.set_log_level](const Smc_in &in, Smc_out &, Monitor::Caller &) {
        if (in[arg1] > max_log_level)
            return Kernel_reply{refused, 0};
        set(in[arg1]);
        return Kernel_reply{};
    });
    m.add(smc::notify, [notify = hooks.notify_normal_world](const Smc_in &, Smc_out &, Monitor::Caller &) {
        notify();
        return Kernel_reply{};
    });
    m.add(smc::queues_ready, [ready = hooks.queues_ready](const Smc_in &, Smc_out &, Monitor::Caller &) {
        ready();
        return Kernel_reply{};
    });
    m.add(smc::random_word, [](const Smc_in &, Smc_out &out, Monitor::Caller &) { return random_word(out); });
    // Successive calls of one task walk the root-of-trust words, then the KM4 part, and start over.
    m.add(smc::root_of_trust, [rot = c.rot_info](const Smc_in &, Smc_out &out, Monitor::Caller &caller) {
        unsigned chunk = caller.rot_chunk;
        caller.rot_chunk = (chunk + 1) % rot_chunks;
        for (unsigned i = 0; i < rot_chunk_words; ++i)
            out[3 + i] = vkbytes::load_le32(&rot[(chunk * rot_chunk_words + i) * 4]);
        return Kernel_reply{};
    });
    m.add(smc::rpmb_mode,
          [mode = c.rpmb_mode, key = c.preloader_key_status,
           programmed = hooks.rpmb_key_programmed](const Smc_in &, Smc_out &out, Monitor::Caller &) {
              out[3] = mode;
              out[4] = key ? *key : (programmed && programmed() ? 0 : preloader_not_programmed);
              return Kernel_reply{};
          });
    for (uint32_t id : {smc::tick, smc::boot_failed, smc::request_a, smc::request_b, smc::irq_as_fiq,
                        smc::irq_as_irq, smc::trigger_sgi, smc::ppi_as_fiq, smc::ppi_as_irq})
        m.add(id, answer_nothing());
}

}  // namespace board
