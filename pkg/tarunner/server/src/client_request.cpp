/*
 * Runs one client request block from the shared pool. handle_client_request checks where the block
 * lies, copies its header and entries, and sends the command to invoke, open or TEE_CloseSession.
 * invoke and open turn the copied entries into TEE parameters with set_mem_param, make the call
 * and put the outputs back with update_mem_param. Decisions rest on the copy, since the normal
 * world can still write the pool; the result words go into the block last.
 */
#include "client_request.h"

#include <cstring>
#include <vector>

#include "shm_pool.h"
#include "tee_session.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"

namespace VraMgmt {
namespace {

using vkbytes::load_le32;
using vkbytes::load_le64;
using vkbytes::store_le32;
using vkbytes::store_le64;

constexpr uint64_t attr_type_mask = 0xFF;
constexpr uint64_t attr_flags = 0x300;  // meta and fragment flags
constexpr uint64_t open_attr = 0x101;   // value input with the meta flag
constexpr uint32_t tmem_input = 9, tmem_inout = 11;
constexpr uint32_t max_login = 6, bad_login = 3;

// The 16 octets of a UUID in RFC 4122 order, as a TEE_UUID.
TEE_UUID uuid_from_octets(const uint8_t *o)
{
    TEE_UUID u;
    u.timeLow = vkbytes::load_be32(o);
    u.timeMid = vkbytes::load_be16(o + 4);
    u.timeHiAndVersion = vkbytes::load_be16(o + 6);
    std::memcpy(u.clockSeqAndNode, o + 8, 8);
    return u;
}

// The octets of a value entry's a and b words, as they lie in memory.
void entry_octets(const Param_entry &e, uint8_t (&o)[16])
{
    // An a of 0x0807060504030201 gives back the octets 01 to 08, from which uuid_from_octets reads
    // timeLow 0x01020304 and timeMid 0x0506.
    store_le64(o, e.a);
    store_le64(o + 8, e.b);
}

// The request block's header and entries, copied out of the pool once.
struct Block {
    uint32_t cmd, func, session, num_params;
    std::vector<Param_entry> params;
};

// n is the count whose extent the caller has checked; num_params is not read again, as the pool
// may hold another number by now.
Block copy_block(const uint8_t *p, uint32_t n)
{
    Block b;
    b.cmd = load_le32(p + block::cmd_at);
    b.func = load_le32(p + block::func_at);
    b.session = load_le32(p + block::session_at);
    b.num_params = n;
    b.params.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *e = p + block::header_bytes + i * block::param_bytes;
        b.params[i] = {load_le64(e), load_le64(e + 8), load_le64(e + 16), load_le64(e + 24)};
    }
    return b;
}

// The results of one request, as they go back into the block.
struct Answer {
    uint32_t ret = TEE_ERROR_BAD_PARAMETERS;
    uint32_t origin = TEE_ORIGIN_TEE;
    bool write_session = false;
    uint32_t session = 0;
};

Answer invoke(const Block &b, uint8_t *entries)
{
    Answer a;
    // set_mem_param indexes params by entry with no bound of its own, so a fifth entry must be
    // stopped here.
    if (b.num_params > buffer_params)
        return a;
    Tee_param params[buffer_params];
    uint32_t types = 0;
    if ((a.ret = set_mem_param(b.params.data(), b.num_params, params, types)) != 0)
        return a;
    a.ret = TEE_InvokeCommand(b.session, b.func, types, params, &a.origin);
    update_mem_param(params, types, b.num_params, entries);
    return a;
}

Answer open(const Block &b, uint8_t *entries, uint32_t context)
{
    Answer a;
    // Set before the first check, so a refused open puts session 0 into the block.
    a.write_session = true;
    const uint32_t n = b.num_params;
    // n < 2 comes first: it guards params[0] and params[1] and keeps n - 2 from wrapping, as 1 - 2
    // would give 4294967295. Up to six entries pass, two that describe the open and four
    // parameters.
    if (n < 2 || b.params[0].attr != open_attr || b.params[1].attr != open_attr || n - 2 > buffer_params)
        return a;
    uint8_t octets[16];
    Open_record rec{};
    entry_octets(b.params[0], octets);
    rec.ta = uuid_from_octets(octets);
    rec.login = static_cast<uint32_t>(b.params[1].c);
    // 0 to 6 without 3 passes, so 2 and 4 go on while 3 and 7 are refused.
    if (rec.login == bad_login || rec.login > max_login)
        return a;
    if (rec.login != TEE_LOGIN_PUBLIC) {
        entry_octets(b.params[1], octets);
        rec.client = uuid_from_octets(octets);
    }
    Tee_param params[buffer_params];
    uint32_t types = 0;
    if ((a.ret = set_mem_param(&b.params[2], n - 2, params, types)) != 0)
        return a;
    uint32_t session = 0;
    a.ret = TEE_OpenSession(context, rec, types, params, &session, &a.origin);
    a.session = a.ret == TEE_SUCCESS ? session : 0;
    // The two leading entries are skipped, so params[0] goes back to entry 2, 64 octets into the
    // entries.
    update_mem_param(params, types, n - 2, entries + 2 * block::param_bytes);
    return a;
}

}  // namespace

uint32_t set_mem_param(const Param_entry *entries, uint32_t count, Tee_param (&params)[buffer_params],
                       uint32_t &types)
{
    uint32_t packed = 0;
    for (Tee_param &p : params)
        p = {};
    for (uint32_t i = 0; i < count; ++i) {
        const Param_entry &e = entries[i];
        if (e.attr & attr_flags)
            return TEE_ERROR_BAD_PARAMETERS;
        uint32_t t = static_cast<uint32_t>(e.attr & attr_type_mask);
        if (t == TEE_PARAM_TYPE_NONE)
            continue;
        if (t >= TEE_PARAM_TYPE_VALUE_INPUT && t <= TEE_PARAM_TYPE_VALUE_INOUT) {
            params[i].a = static_cast<uint32_t>(e.a);
            params[i].b = static_cast<uint32_t>(e.b);
            packed |= t << (4 * i);
            continue;
        }
        if (t < tmem_input || t > tmem_inout)
            return TEE_ERROR_BAD_PARAMETERS;
        // The size must fit 32 bits, since the cast below would otherwise pass on a smaller size
        // than the pool check saw.
        if (e.b > 0xFFFFFFFFu || !is_in_shm_pool(e.a, e.b)) {
            vk_pf_log_err("bad memref buffer pa 0x%llx size 0x%llx\n", static_cast<unsigned long long>(e.a),
                          static_cast<unsigned long long>(e.b));
            return TEE_ERROR_BAD_PARAMETERS;
        }
        params[i].data = pool_address(e.a);
        params[i].size = static_cast<uint32_t>(e.b);
        // An entry's memory types 9 to 11 lie four above the TEE's 5 to 7: entry 1 with type 10
        // becomes type 6 in bits 4 to 7, adding 0x60 to the word.
        packed |= (t - 4) << (4 * i);
    }
    // Written only once the whole list has passed; a failure leaves the caller's types as it was,
    // though params may be partly filled.
    types = packed;
    return 0;
}

void update_mem_param(const Tee_param (&params)[buffer_params], uint32_t types, uint32_t count,
                      uint8_t *entries)
{
    for (uint32_t i = 0; i < count && i < buffer_params; ++i) {
        uint8_t *e = entries + i * block::param_bytes;
        // The type comes from the checked word, not from the entry's attr in the pool, which may
        // have changed since.
        uint32_t t = param_type(types, i);
        if (t == TEE_PARAM_TYPE_VALUE_OUTPUT || t == TEE_PARAM_TYPE_VALUE_INOUT) {
            store_le64(e + 8, params[i].a);
            store_le64(e + 16, params[i].b);
        } else if (t == TEE_PARAM_TYPE_MEMREF_OUTPUT || t == TEE_PARAM_TYPE_MEMREF_INOUT) {
            store_le64(e + 16, params[i].size);
        }
    }
}

void handle_client_request(uint64_t pa, uint32_t size, uint32_t context)
{
    if (!is_in_shm_pool(pa, block::header_bytes) || pa % 8) {
        vk_pf_log_err("Bad arg address 0x%llx\n", static_cast<unsigned long long>(pa));
        return;
    }
    uint8_t *p = pool_address(pa);
    uint32_t n = load_le32(p + block::num_params_at);
    // Widened to 64 bits before multiplying: 0x08000000 entries of 32 octets make 2^32, which
    // would wrap to 0 in 32 bits and pass.
    if (!is_in_shm_pool(pa, block::header_bytes + uint64_t{block::param_bytes} * n)) {
        vk_pf_log_err("Bad arg address 0x%llx\n", static_cast<unsigned long long>(pa));
        return;
    }
    Block b = copy_block(p, n);
    vk_pf_log_msg(VK_LOG_DEBUG, "Handle client request: cmd %u phy_addr 0x%llx, size 0x%x\n", b.cmd,
                  static_cast<unsigned long long>(pa), size);
    uint8_t *entries = p + block::header_bytes;
    Answer a;
    switch (b.cmd) {
    case block::cmd_invoke:
        a = invoke(b, entries);
        break;
    case block::cmd_open:
        a = open(b, entries, context);
        break;
    case block::cmd_close:
        if (n == 0) {
            TEE_CloseSession(b.session);
            a.ret = 0;
        }
        break;
    default:
        vk_pf_log_err("Unknown client request cmd 0x%x\n\n", b.cmd);
        // Nothing is written back for an unknown command, so the block's result words stay as the
        // client left them.
        return;
    }
    store_le32(p + block::ret_at, a.ret);
    store_le32(p + block::ret_origin_at, a.origin);
    if (a.write_session)
        store_le32(p + block::session_at, a.session);
}

}  // namespace VraMgmt
