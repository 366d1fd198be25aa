/*
 * Plays the normal world's driver against the rig's RAM. run_block lays out a request block,
 * writes it into the pool, calls deliver and parses the same bytes again once deliver returns, so
 * the request has to be answered within that call. The other functions build the parameters it
 * takes or move raw data.
 */
#include "nw_client.h"

#include <gtest/gtest.h>

#include "vkbytes/byte_order.h"

namespace loader_test {
namespace {

using vkbytes::load_le32;
using vkbytes::load_le64;
using vkbytes::store_le32;
using vkbytes::store_le64;

// A parameter is four 64-bit words, so a block with two of them takes 32 + 2 * 32 = 96 bytes.
constexpr size_t header = 32, entry = 32;

// The UUID's octets in RFC 4122 order, as the words a and b of a parameter.
void put_octets(const TEE_UUID &u, Msg_param &p)
{
    uint8_t o[16] = {static_cast<uint8_t>(u.timeLow >> 24),         static_cast<uint8_t>(u.timeLow >> 16),
                     static_cast<uint8_t>(u.timeLow >> 8),          static_cast<uint8_t>(u.timeLow),
                     static_cast<uint8_t>(u.timeMid >> 8),          static_cast<uint8_t>(u.timeMid),
                     static_cast<uint8_t>(u.timeHiAndVersion >> 8), static_cast<uint8_t>(u.timeHiAndVersion)};
    std::copy(u.clockSeqAndNode, u.clockSeqAndNode + 8, o + 8);
    // Read as little-endian, so that storing the words in the block puts the octets back in order:
    // octets 01 to 08 become 0x0807060504030201.
    p.a = load_le64(o);
    p.b = load_le64(o + 8);
}

}  // namespace

Msg_param value(uint64_t type, uint64_t a, uint64_t b)
{
    return {type, a, b, 0};
}

Msg_param memref(uint64_t type, uint64_t pa, uint64_t size)
{
    return {type, pa, size, 0};
}

std::vector<Msg_param> open_params(const TEE_UUID &ta, uint32_t login, const TEE_UUID &client)
{
    Msg_param p0{msg_type::meta | msg_type::value_input}, p1{msg_type::meta | msg_type::value_input};
    put_octets(ta, p0);
    put_octets(client, p1);
    p1.c = login;
    return {p0, p1};
}

void write_pool(uint64_t pa, std::span<const uint8_t> bytes)
{
    // A failed assertion returns from this function only; the caller carries on.
    ASSERT_TRUE(rig().ram().write(pa, bytes));
}

std::vector<uint8_t> read_pool(uint64_t pa, size_t n)
{
    std::vector<uint8_t> b(n);
    EXPECT_TRUE(rig().ram().read(pa, b));
    return b;
}

Block_result run_block(uint32_t cmd, uint32_t func, uint32_t session, const std::vector<Msg_param> &params,
                       const std::function<void(uint64_t pa, uint32_t size)> &deliver, uint64_t pa)
{
    std::vector<uint8_t> b(header + entry * params.size());
    store_le32(&b[0], cmd);
    store_le32(&b[4], func);
    store_le32(&b[8], session);
    store_le32(&b[20], 0xDEAD);  // ret and origin: overwritten when answered
    store_le32(&b[24], 0xBEEF);
    store_le32(&b[28], static_cast<uint32_t>(params.size()));
    for (size_t i = 0; i < params.size(); ++i) {
        uint8_t *e = &b[header + entry * i];
        store_le64(e, params[i].attr);
        store_le64(e + 8, params[i].a);
        store_le64(e + 16, params[i].b);
        store_le64(e + 24, params[i].c);
    }
    write_pool(pa, b);
    deliver(pa, static_cast<uint32_t>(b.size()));
    std::vector<uint8_t> after = read_pool(pa, b.size());
    // The marks in ret and origin make even an answer of 0 differ from what was written, which is
    // what the last field compares.
    Block_result r{load_le32(&after[20]), load_le32(&after[24]), load_le32(&after[8]), {}, after == b};
    // The meta parameters are read back too, so the extra ones of an open start at index 2.
    for (size_t i = 0; i < params.size(); ++i) {
        const uint8_t *e = &after[header + entry * i];
        r.params.push_back({load_le64(e), load_le64(e + 8), load_le64(e + 16), load_le64(e + 24)});
    }
    return r;
}

}  // namespace loader_test
