/*
 * Decodes a small byte request into an opcode, an interrupt number and an argument, looks the
 * opcode up in a table and makes the matching monitor call between two log lines. A request whose
 * opcode is not in the table returns unsupported and makes no monitor call.
 */
#include "tz_drm_server.h"

#include <array>

#include "gate_errors.h"
#include "smc_call.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"

namespace portico {
namespace {

constexpr uint32_t data_max = 32;

struct Drm_operation {
    uint8_t opcode;
    uint32_t smc;
    bool takes_argument;  // else the second monitor argument is 0
    int log_level;
    const char *start_line;
    const char *end_line;
};

constexpr std::array<Drm_operation, 5> operations{{
    {1, smc_id::irq_as_fiq, true, VK_LOG_DEBUG, "Set interrupt as FIQ[start]\n",
     "Set interrupt as FIQ[end]\n"},
    {2, smc_id::irq_as_irq, true, VK_LOG_DEBUG, "set interrupt as IRQ[start]\n",
     "set interrupt as IRQ[end]\n"},
    {3, smc_id::trigger_sgi, false, VK_LOG_DEBUG, "trigger software interrupt [start]\n",
     "trigger software interrupt [end]\n"},
    {4, smc_id::ppi_as_fiq, false, VK_LOG_ERROR, "Set PPI as FIQ[start]\n", "Set PPI as FIQ[end]\n"},
    {5, smc_id::ppi_as_irq, false, VK_LOG_ERROR, "set PPI as IRQ[start]\n", "set PPI as IRQ[end]\n"},
}};

// Null when no row matches; this includes opcode 0, which a request of length 0 produces.
const Drm_operation *find_operation(uint8_t opcode)
{
    for (const auto &op : operations)
        if (op.opcode == opcode)
            return &op;
    return nullptr;
}

void log_line(int level, const char *text)
{
    if (level == VK_LOG_ERROR)
        vk_pf_log_err("%s", text);
    else
        vk_pf_log_msg(level, "%s", text);
}

}  // namespace

int TZ_drm_server::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    uint32_t length = ios.get_u8();
    ios.skip(1);
    vk_pf_log_msg(VK_LOG_DEBUG, "data_len [%d]\n\n", length);
    if (length > data_max) {
        vk_pf_log_err("[ERROR] Data len more than [0x20][0x%x]\n\n", length);
        // Keeps get_bytes within data: a length of 40 is logged, and the first 32 bytes are still
        // used.
        length = data_max;
    }
    // Zero-filled so that fields beyond a short request read as 0. The decoded fields end at byte
    // 8, inside the array for any length. For example, 01 28 00 00 00 01 00 00 00 gives opcode 1,
    // irq 40 and argument 1.
    std::array<uint8_t, data_max> data{};
    ios.get_bytes(data.data(), length);
    const uint8_t opcode = data[0];
    const uint32_t irq = vkbytes::load_le32(&data[1]);
    const uint32_t argument = vkbytes::load_le32(&data[5]);
    vk_pf_log_msg(VK_LOG_DEBUG, "TZ_drm_server opcode(%d) ..irq(%d)..\n", opcode, static_cast<int>(irq));
    const Drm_operation *op = find_operation(opcode);
    if (op == nullptr)
        return unsupported;
    log_line(op->log_level, op->start_line);
    smc_call(op->smc, irq, op->takes_argument ? argument : 0);
    log_line(op->log_level, op->end_line);
    // Length 4, a zero byte, padding, then a zero word.
    ios.put_u8(4);
    ios.put_u8(0);
    ios.put_u32(0);
    return 0;
}

}  // namespace portico
