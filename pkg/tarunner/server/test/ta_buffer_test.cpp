// The TA buffer from the caller's side, as tables: what the parameters make
// of the buffer, and what comes back of what the TA leaves in it; then the
// same through the sample TA.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "outside/server_thread.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/msg_stream.h"
#include "support/sessions.h"
#include "tarunner/ta_buffer.h"
#include "tee_internal_api.h"
#include "vkbytes/byte_order.h"
#include "vra_control.h"

namespace {

using namespace VraMgmt;
using namespace loader_test;
using namespace msg_type;
using vkbytes::load_le32;
using vkbytes::store_le32;

// Each type takes four bits, parameter 0 the lowest: types(5, 7, 5) is 0x575. Parameters left out
// get type 0, none.
constexpr uint32_t types(uint32_t t0, uint32_t t1 = 0, uint32_t t2 = 0, uint32_t t3 = 0)
{
    return TEE_PARAM_TYPES(t0, t1, t2, t3);
}

// Checks the layout fill_buffer writes: a slot of two 32-bit words for each parameter from offset
// 0, the types word at 32 and the data from 40. A value's slot holds its two numbers, a memory
// reference's slot the offset and size of its data.
TEST(Ta_buffer, Fill)
{
    uint8_t in[3][1] = {{0x11}, {0x22}, {0x33}};
    std::vector<uint8_t> big(60, 0x5A);
    struct Case {
        const char *what;
        size_t buffer;
        uint32_t types;
        Buffer_param p[4];
        bool fits;
        std::vector<std::pair<uint32_t, uint32_t>> slots;  // {word 0, word 1} of each parameter
    };
    // With 40 bytes taken by the slots and types, a buffer of 100 leaves room for exactly 60 and
    // one of 99 only 59. One-byte references still advance by 4, which puts them at 40, 44 and 48.
    const Case cases[] = {
        {"a memory input that fills the room exactly",
         100,
         types(5),
         {{0, 0, big.data(), 60}},
         true,
         {{40, 60}}},
        {"one byte more", 99, types(5), {{0, 0, big.data(), 60}}, false, {}},
        {"three small memory references at multiples of 4",
         100,
         types(5, 7, 5),
         {{0, 0, in[0], 1}, {0, 0, in[1], 1}, {0, 0, in[2], 1}},
         true,
         {{40, 1}, {44, 1}, {48, 1}}},
        {"values as they are", 40, types(1, 3), {{7, 8}, {9, 10}}, true, {{7, 8}, {9, 10}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The 0xEE filling makes a slot that was never written show up in the comparisons.
        std::vector<uint8_t> buf(c.buffer, 0xEE);
        uint32_t room = 0, size = 0;
        bool fits = fill_buffer(buf, c.types, c.p, room, size);
        ASSERT_EQ(fits, c.fits);
        // The types word is expected even when the data does not fit.
        EXPECT_EQ(load_le32(&buf[32]), c.types);
        if (!fits) {
            // On a refusal the two results tell the caller how much there was and how much was
            // needed, here 59 and 60.
            EXPECT_EQ(room, c.buffer - 40);
            EXPECT_EQ(size, 60u);
            continue;
        }
        for (size_t i = 0; i < c.slots.size(); ++i) {
            EXPECT_EQ(load_le32(&buf[8 * i]), c.slots[i].first) << i;
            EXPECT_EQ(load_le32(&buf[8 * i + 4]), c.slots[i].second) << i;
        }
    }
    // A memory output is zeroed before the TA is called.
    std::vector<uint8_t> buf(64, 0xEE);
    // The caller's bytes are 0x5A and the buffer's 0xEE, so zeros at 40 to 47 can come from
    // neither: the old content of an output must not reach the TA.
    Buffer_param p[4] = {{0, 0, big.data(), 8}};
    uint32_t room, size;
    ASSERT_TRUE(fill_buffer(buf, types(6), p, room, size));
    EXPECT_TRUE(std::all_of(buf.begin() + 40, buf.begin() + 48, [](uint8_t b) { return b == 0; }));
}

// Plays the TA by writing the slots by hand, then checks what read_buffer accepts. A result that
// is too large changes the caller's size but copies nothing; a slot outside the data area leaves
// the caller's size as it was.
TEST(Ta_buffer, ReadBack)
{
    struct Case {
        const char *what;
        uint32_t types;
        std::vector<std::pair<uint32_t, uint32_t>> slots;
        uint32_t caller_size;
        bool larger, outside;
        uint32_t size_after;  // of parameter 0
        uint32_t a_after;
    };
    // The buffer has 96 bytes. The slot {36, 4} ends at 40 but begins before the data, {90, 8}
    // ends at 98, and 0xFFFFFFF8 + 16 comes to 8 in 32 bits, so a plain check of the end would let
    // it through.
    const Case cases[] = {
        {"a value output", types(2), {{5, 6}}, 0, false, false, 0, 5},
        {"a value input is not taken back", types(1), {{5, 6}}, 0, false, false, 0, 0},
        {"a memory output that fits", types(6), {{40, 8}}, 16, false, false, 8, 0},
        {"larger than the caller's: its size, nothing copied", types(6), {{40, 32}}, 16, true, false, 32, 0},
        {"before the data area", types(6), {{36, 4}}, 16, false, true, 16, 0},
        {"past the end of the buffer", types(6), {{90, 8}}, 16, false, true, 16, 0},
        {"an offset that wraps", types(7), {{0xFFFFFFF8u, 16}}, 16, false, true, 16, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> buf(96, 0);
        for (size_t i = 0; i < c.slots.size(); ++i) {
            store_le32(&buf[8 * i], c.slots[i].first);
            store_le32(&buf[8 * i + 4], c.slots[i].second);
        }
        // Only the data area holds 0xAB, so the first byte of out tells whether anything was
        // copied.
        std::fill(buf.begin() + 40, buf.end(), 0xAB);
        uint8_t out[16] = {};
        Buffer_param p[4] = {{0, 0, out, c.caller_size}};
        Read_back r = read_buffer(buf, c.types, p);
        EXPECT_EQ(r.larger, c.larger);
        EXPECT_EQ(r.outside, c.outside);
        EXPECT_EQ(p[0].size, c.size_after);
        EXPECT_EQ(p[0].a, c.a_after);
        bool copied = out[0] == 0xAB;
        // Types 6 and 7 are the memory output and inout; values and memory inputs must leave out
        // alone.
        EXPECT_EQ(copied, !c.larger && !c.outside && c.caller_size && param_type(c.types, 0) >= 6);
    }
}

// A TA's answer to the buffer request: a buffer of its size and a semaphore.
class Buffer_answer final : public plat::Server_object {
public:
    Buffer_answer(uint64_t size, uint32_t semaphore) : semaphore_(semaphore) { plat::mem_alloc(size, ds_); }
    ~Buffer_answer() override { plat::cap_release(ds_); }
    int dispatch(uintptr_t, plat::Msg_stream &ios) override
    {
        // The semaphore goes before the buffer's capability in the reply.
        ios.put_u32(semaphore_);
        ios.put_cap(ds_, plat::rights::rw);
        return 0;
    }

private:
    // Allocated by its initialiser, so the slot exists before the constructor's body puts the
    // memory in it.
    plat::Cap ds_ = plat::cap_alloc();
    uint32_t semaphore_;
};

// The loader takes a buffer of 40 bytes up to 1 MiB, handed over with the
// semaphore it made for the TA, and nothing else.
TEST(Buffer_request, SizesAndTheSemaphoreTheLoaderMade)
{
    constexpr uint32_t made = 7;
    struct Case {
        const char *what;
        uint64_t size;
        uint32_t semaphore;
        int result;
    };
    const Case cases[] = {
        {"room for the slots only", 40, made, 0},   {"under 40 bytes", 39, made, -22},
        {"1 MiB", max_buffer_size, made, 0},        {"over 1 MiB", max_buffer_size + 1, made, -22},
        {"another semaphore", 4096, made + 1, -22},
    };
    const std::function<void()> no_end = [] {};
    outside::Server_thread server;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Buffer_answer ta(c.size, c.semaphore);
        plat::Cap gate = server.add(&ta);
        std::unique_ptr<Vra_control> control;
        EXPECT_EQ(request(gate, made, no_end, control), c.result);
        // A refused buffer must leave no control behind; an accepted one must give one whose span
        // has the buffer's exact size.
        ASSERT_EQ(control != nullptr, c.result == 0);
        if (control) {
            EXPECT_EQ(control->bytes().size(), c.size);
        }
        control.reset();
        // The object leaves the server before it goes out of scope at the end of the round, so no
        // call can reach it once destroyed.
        server.remove(&ta);
    }
}

// Through the sample TA: the data of memory references both ways.
class Through_the_ta : public Echo_session_test {
protected:
    // Command 2 of the sample TA adds 1 to inout values, inverts inout memory and copies a memory
    // input to a memory output, as the expectations below show.
    Block_result echo(const std::vector<Msg_param> &p) { return client.invoke(session, 2, p); }
};

// All three parameters change in one call. The 64 KiB of data fit the TA's buffer of 0x11000
// bytes, and the pattern differs from byte to byte, so shifted data would show: byte 1 goes in as
// 0x07 and comes back as 0xF8.
TEST_F(Through_the_ta, ValuesAndMemoryBothWays)
{
    std::vector<uint8_t> data(64 * 1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    write_pool(data_pa, data);
    // The output value goes in with its high word set, to check that the answer replaces all 64
    // bits and not just the low half.
    Block_result r = echo({value(value_inout, 10, 20), memref(tmem_inout, data_pa, data.size()),
                           value(value_output, 0xFFFFFFFF00000000ull, 1)});
    ASSERT_EQ(r.ret, TEE_SUCCESS);
    EXPECT_EQ(r.origin, TEE_ORIGIN_TRUSTED_APP);
    EXPECT_EQ(r.params[0].a, 11u);
    EXPECT_EQ(r.params[0].b, 21u);
    EXPECT_EQ(r.params[1].b, data.size());
    EXPECT_EQ(r.params[2].a, 2u) << "the high word is cleared";
    EXPECT_EQ(r.params[2].b, 0xFFFFFFFDu);
    auto back = read_pool(data_pa, data.size());
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(back[i], static_cast<uint8_t>(~data[i])) << i;
}

TEST_F(Through_the_ta, ShortOutputReportsTheSizeItNeeds)
{
    write_pool(data_pa, std::vector<uint8_t>(100, 0x42));
    write_pool(data_pa + 0x1000, std::vector<uint8_t>(10, 0x99));
    // The TA has 100 bytes to return and room for 10. Its error must still carry the needed size
    // and the incremented value back to the caller.
    Block_result r = echo({memref(tmem_input, data_pa, 100), memref(tmem_output, data_pa + 0x1000, 10),
                           value(value_inout, 1, 1)});
    EXPECT_EQ(r.ret, TEE_ERROR_SHORT_BUFFER);
    EXPECT_EQ(r.origin, TEE_ORIGIN_TRUSTED_APP) << "the TA's own result";
    EXPECT_EQ(r.params[1].b, 100u) << "the size it needs";
    EXPECT_EQ(read_pool(data_pa + 0x1000, 10), std::vector<uint8_t>(10, 0x99)) << "nothing copied";
    EXPECT_EQ(r.params[2].a, 2u) << "the other outputs still come back";

    // The same request with the reported size succeeds.
    Block_result ok = echo({memref(tmem_input, data_pa, 100), memref(tmem_output, data_pa + 0x1000, 100)});
    EXPECT_EQ(ok.ret, TEE_SUCCESS);
    EXPECT_EQ(read_pool(data_pa + 0x1000, 100), std::vector<uint8_t>(100, 0x42));
}

TEST_F(Through_the_ta, ParametersLargerThanTheBuffer)
{
    // The slots and types take 40 bytes of the TA's 0x11000, leaving 69592 for data. One byte more
    // is refused by the loader itself, hence the origin TEE rather than the TA.
    Block_result r = echo({memref(tmem_input, data_pa, 0x11000 - 40 + 1)});
    EXPECT_EQ(r.ret, TEE_ERROR_SHORT_BUFFER);
    EXPECT_EQ(r.origin, TEE_ORIGIN_TEE);
    EXPECT_EQ(echo({memref(tmem_input, data_pa, 0x11000 - 40)}).ret, TEE_SUCCESS) << "the room exactly";
}

// TAs that hand back outputs the loader must not take.
TEST(Hostile_outputs, TooLargeOrOutsideTheBuffer)
{
    struct Case {
        const char *what;
        uint8_t ta;
        uint32_t ret;
    };
    for (Case c : {Case{"a size larger than given, with success", 0x06, TEE_ERROR_SHORT_BUFFER},
                   Case{"a slot outside the buffer", 0x07, TEE_ERROR_COMMUNICATION}}) {
        SCOPED_TRACE(c.what);
        // A client for each case, so its context is finalized even when a failed assertion leaves
        // the loop early.
        Client client;
        Block_result o = client.open(sample_uuid(c.ta));
        ASSERT_EQ(o.ret, TEE_SUCCESS);
        write_pool(data_pa, std::vector<uint8_t>(32, 1));
        write_pool(data_pa + 0x1000, std::vector<uint8_t>(64, 7));
        Block_result r = client.invoke(
            o.session, 2, {memref(tmem_input, data_pa, 32), memref(tmem_output, data_pa + 0x1000, 64)});
        EXPECT_EQ(r.ret, c.ret);
        EXPECT_EQ(r.origin, TEE_ORIGIN_TEE);
        // The output is 64 bytes and the input 32, so this looks at bytes 32 to 63 and leaves the
        // first half open.
        EXPECT_EQ(read_pool(data_pa + 0x1000 + 32, 32), std::vector<uint8_t>(32, 7))
            << "nothing past the data";
        client.close(o.session);
    }
}

}  // namespace
