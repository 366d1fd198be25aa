// Request blocks as the normal world may write them, as a table: what the
// loader answers in the block (result, origin, session) and which blocks it
// must leave as they are.
#include <gtest/gtest.h>

#include <optional>

#include "client_request.h"
#include "shm_pool.h"
#include "support/sessions.h"
#include "vkbytes/byte_order.h"

namespace {

using namespace loader_test;
using namespace msg_type;
using VraMgmt::block::cmd_close;
using VraMgmt::block::cmd_invoke;
using VraMgmt::block::cmd_open;

constexpr uint32_t bad = TEE_ERROR_BAD_PARAMETERS;

// What a block must hold afterwards. With untouched set, the other fields are not compared;
// without a session value, the session field is not compared either.
struct Expect {
    bool untouched;
    uint32_t ret, origin;
    std::optional<uint32_t> session;  // written back (open)
};

constexpr Expect untouched{true, 0, 0, std::nullopt};
Expect answer(uint32_t ret, uint32_t origin, std::optional<uint32_t> session = std::nullopt)
{
    return Expect{false, ret, origin, session};
}

// One row of the table. A row that leaves out the last two fields uses the usual block address and
// session 0.
struct Case {
    const char *what;
    uint32_t cmd;
    std::vector<Msg_param> params;
    Expect expect;
    uint64_t pa = block_pa;
    bool with_session = false;  // invoke and close name the fixture's session
};

// Takes the left side by value, so the same open parameters can be extended in one row and used
// unchanged in others.
std::vector<Msg_param> operator+(std::vector<Msg_param> a, const std::vector<Msg_param> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Msg_param> many(size_t n)
{
    return std::vector<Msg_param>(n, value(value_input, 1, 2));
}

const TEE_UUID echo = echo_uuid;
const Msg_param in_pool = memref(tmem_input, data_pa, 16);

class Block_decoding : public Echo_session_test {
protected:
    // Builds the block at the row's address and passes it straight to the request handler, with no
    // handler thread or gate between.
    Block_result run(const Case &c)
    {
        return run_block(
            c.cmd, 0, c.with_session ? session : 0, c.params,
            [this](uint64_t pa, uint32_t size) {
                VraMgmt::handle_client_request(pa, size, client.context());
            },
            c.pa);
    }
};

TEST_F(Block_decoding, Table)
{
    // The two leading parameters of a valid open. Rows below spoil one of them at a time, so a
    // refusal can be put down to that one change.
    auto open = open_params(echo);
    Msg_param meta_off = open[0];
    meta_off.attr = value_input;
    Msg_param other_attr = open[1];
    other_attr.attr = meta | value_output;
    // Addresses and sizes sit just past a limit. A header at 16 bytes before the pool's end has
    // half of its 32 bytes inside; at 64 bytes before it the header fits, but four entries do not.
    // A 16-byte reference starting 8 bytes before the end runs 8 bytes over. The size 0x100000010
    // would look like a valid 16 if cut to 32 bits. The row that succeeds follows the refused
    // invokes on the same session, so it also shows that they left the session usable; its origin
    // 4 means the TA itself answered.
    const Case cases[] = {
        {"a block not at a multiple of 8", cmd_invoke, {}, untouched, block_pa + 4, true},
        {"a header past the end of the pool", cmd_invoke, {}, untouched, pool_base + pool_size - 16, true},
        {"entries past the end of the pool", cmd_invoke, many(4), untouched, pool_base + pool_size - 64,
         true},
        {"a block before the pool", cmd_invoke, {}, untouched, pool_base - 0x1000, true},
        {"an unknown command", 3, {}, untouched},
        {"open with one parameter", cmd_open, {open[0]}, answer(bad, 3, 0)},
        {"open without the meta flag", cmd_open, {meta_off, open[1]}, answer(bad, 3, 0)},
        {"open whose second attribute differs", cmd_open, {open[0], other_attr}, answer(bad, 3, 0)},
        {"open with login 3", cmd_open, open_params(echo, 3), answer(bad, 3, 0)},
        {"open with login 7", cmd_open, open_params(echo, 7), answer(bad, 3, 0)},
        {"open with five parameters for the TA", cmd_open, open + many(5), answer(bad, 3, 0)},
        {"invoke with five parameters", cmd_invoke, many(5), answer(bad, 3), block_pa, true},
        {"the meta flag on a memory reference",
         cmd_invoke,
         {memref(meta | tmem_input, data_pa, 16)},
         answer(bad, 3),
         block_pa,
         true},
        {"registered memory (type 5)", cmd_invoke, {memref(5, data_pa, 16)}, answer(bad, 3), block_pa, true},
        {"registered memory (type 6)", cmd_invoke, {memref(6, data_pa, 16)}, answer(bad, 3), block_pa, true},
        {"registered memory (type 7)", cmd_invoke, {memref(7, data_pa, 16)}, answer(bad, 3), block_pa, true},
        {"type 4", cmd_invoke, {memref(4, data_pa, 16)}, answer(bad, 3), block_pa, true},
        {"type 8", cmd_invoke, {memref(8, data_pa, 16)}, answer(bad, 3), block_pa, true},
        {"type 12", cmd_invoke, {memref(12, data_pa, 16)}, answer(bad, 3), block_pa, true},
        {"the fragment flag", cmd_invoke, {value(0x200 | value_input)}, answer(bad, 3), block_pa, true},
        {"a memory reference of size 0",
         cmd_invoke,
         {memref(tmem_input, data_pa, 0)},
         answer(bad, 3),
         block_pa,
         true},
        {"a memory reference past the pool",
         cmd_invoke,
         {memref(tmem_input, pool_base + pool_size - 8, 16)},
         answer(bad, 3),
         block_pa,
         true},
        {"a memory reference outside the pool",
         cmd_invoke,
         {memref(tmem_input, ram_base, 16)},
         answer(bad, 3),
         block_pa,
         true},
        {"a size above 32 bits",
         cmd_invoke,
         {memref(tmem_input, data_pa, 0x100000010ull)},
         answer(bad, 3),
         block_pa,
         true},
        {"a memory reference in the pool", cmd_invoke, {in_pool}, answer(TEE_SUCCESS, 4), block_pa, true},
        {"close with a parameter", cmd_close, many(1), answer(bad, 3), block_pa, true},
        {"close of an unknown session", cmd_close, {}, answer(0, 3)},
        {"invoke of an unknown session", cmd_invoke, {}, answer(bad, 3)},
    };
    // The checks are EXPECT, so one failing row does not hide the rest, and the trace names the
    // row.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Block_result r = run(c);
        EXPECT_EQ(r.untouched, c.expect.untouched);
        // No answer was written, so there is no result or origin to compare.
        if (c.expect.untouched)
            continue;
        EXPECT_EQ(r.ret, c.expect.ret);
        EXPECT_EQ(r.origin, c.expect.origin);
        // Refused opens must write 0 here, so that no session appears to exist.
        if (c.expect.session) {
            EXPECT_EQ(r.session, *c.expect.session);
        }
    }
}

// The count alone must not lead the loader past the block. In 32-bit arithmetic, 0xFFFFFFFF
// entries of 32 bytes plus a 32-byte header add up to exactly 0, which would pass a plain size
// check.
TEST_F(Block_decoding, HugeParameterCountLeavesTheBlockAlone)
{
    std::vector<uint8_t> header(32, 0);
    vkbytes::store_le32(&header[0], cmd_invoke);
    // The parameter count is the last word of the header, at offset 28.
    vkbytes::store_le32(&header[28], 0xFFFFFFFFu);
    write_pool(block_pa, header);
    VraMgmt::handle_client_request(block_pa, 32, client.context());
    // Comparing all 32 bytes also shows that no error result was written.
    EXPECT_EQ(read_pool(block_pa, 32), header);
}

TEST_F(Block_decoding, Logins)
{
    const TEE_UUID someone = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // Logins 3 and 7 are left out here because the table expects them to be refused.
    for (uint32_t login : {0u, 1u, 2u, 4u, 5u, 6u}) {
        SCOPED_TRACE(login);
        Block_result r =
            run_block(cmd_open, 0, 0, open_params(echo, login, someone), [this](uint64_t pa, uint32_t n) {
                VraMgmt::handle_client_request(pa, n, client.context());
            });
        EXPECT_EQ(r.ret, TEE_SUCCESS);
        // A session of 0 is what a refused open gives, so a real one must differ.
        EXPECT_NE(r.session, 0u);
        // Closed in each round, so that the next login starts without this session.
        client.close(r.session);
    }
}

TEST(Set_mem_param, TwoParametersLeaveTheOthersNone)
{
    // Called first because the memory reference below is resolved to an address in the pool.
    rig_with_pool();
    // The first value has a bit above its low 32 bits, to show that just the low word, 5, is kept.
    VraMgmt::Param_entry e[2] = {{value_inout, 0x100000005ull, 6, 0}, {tmem_output, data_pa, 16, 0}};
    VraMgmt::Tee_param p[4];
    // Filled beforehand, so that the check for 0 at the end proves the unused parameter was
    // cleared.
    p[3].a = 99;
    // Starts with all four type fields set, so a field left unwritten would show.
    uint32_t types = 0xFFFF;
    ASSERT_EQ(VraMgmt::set_mem_param(e, 2, p, types), 0u);
    // Four bits for each parameter, the first lowest: value inout is 3 and memory output, 10 in
    // the block, becomes 6, giving 0x63 with the upper two none.
    EXPECT_EQ(types, 0x63u);
    EXPECT_EQ(p[0].a, 5u) << "the low word";
    EXPECT_EQ(p[1].size, 16u);
    EXPECT_EQ(p[1].data, VraMgmt::pool_address(data_pa));
    EXPECT_EQ(p[3].a, 0u);
}

}  // namespace
