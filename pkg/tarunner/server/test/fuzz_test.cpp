// Fuzz loops over what others write for the loader to read: request blocks
// in the pool, the TA's buffer after it answered, and TA images. Nothing may
// crash or read out of bounds (the sanitizer build checks), and the loader
// writes nothing into a block but its results.
#include <gtest/gtest.h>

#include <random>

#include "platform/elf_platform.h"

#include "client_request.h"
#include "support/sessions.h"
#include "tarunner/elf_image.h"
#include "tarunner/ta_buffer.h"
#include "vkbytes/byte_order.h"

namespace {

using namespace loader_test;
using namespace msg_type;

// The bytes of a block the loader may write: ret, ret_origin, session and
// the words a, b of each entry (values and sizes of outputs).
bool writable(size_t at)
{
    if ((at >= 20 && at < 28) || (at >= 8 && at < 12))
        return true;
    return at >= 32 && (at - 32) % 32 >= 8 && (at - 32) % 32 < 24;
}

TEST(Fuzz, RequestBlocks)
{
    Client client;
    Block_result o = client.open(echo_uuid);
    ASSERT_EQ(o.ret, TEE_SUCCESS);
    std::mt19937 rng(1234);
    const std::vector<std::vector<Msg_param>> seeds = {
        open_params(echo_uuid),
        {value(value_inout, 1, 2), memref(tmem_inout, data_pa, 64), value(value_output)},
        {memref(tmem_input, data_pa, 32), memref(tmem_output, data_pa + 64, 16)},
        {},
    };
    for (int round = 0; round < 1500; ++round) {
        const auto &seed = seeds[rng() % seeds.size()];
        size_t n = std::min<size_t>(seed.size() + rng() % 3, 7);
        std::vector<uint8_t> block(32 + 32 * n, 0);
        vkbytes::store_le32(&block[0], rng() % 4);
        vkbytes::store_le32(&block[4], rng() % 4);
        vkbytes::store_le32(&block[8], rng() % 3 ? o.session : static_cast<uint32_t>(rng()));
        vkbytes::store_le32(&block[28], static_cast<uint32_t>(n));
        for (size_t i = 0; i < n && i < seed.size(); ++i) {
            vkbytes::store_le64(&block[32 + 32 * i], seed[i].attr);
            vkbytes::store_le64(&block[40 + 32 * i], seed[i].a);
            vkbytes::store_le64(&block[48 + 32 * i], seed[i].b);
            vkbytes::store_le64(&block[56 + 32 * i], seed[i].c);
        }
        for (int flips = rng() % 6; flips > 0; --flips)
            block[rng() % block.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        // A session id of the fixture's is not closed: the loop goes on invoking it.
        if (vkbytes::load_le32(&block[0]) == VraMgmt::block::cmd_close)
            vkbytes::store_le32(&block[8], o.session + 1000);
        write_pool(block_pa, block);
        VraMgmt::handle_client_request(block_pa, static_cast<uint32_t>(block.size()), client.context());
        std::vector<uint8_t> after = read_pool(block_pa, block.size());
        for (size_t at = 0; at < block.size(); ++at) {
            if (!writable(at)) {
                ASSERT_EQ(after[at], block[at]) << "round " << round << " byte " << at;
            }
        }
        // Sessions opened by a mutated block go again.
        if (vkbytes::load_le32(&block[0]) == VraMgmt::block::cmd_open &&
            vkbytes::load_le32(&after[20]) == TEE_SUCCESS)
            client.close(vkbytes::load_le32(&after[8]));
    }
    client.close(o.session);
}

TEST(Fuzz, TaBufferAfterTheAnswer)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 100000; ++round) {
        std::vector<uint8_t> buf(40 + rng() % 200);
        for (auto &b : buf)
            b = static_cast<uint8_t>(rng());
        // Slot words near the edges of the buffer and the 32-bit range.
        for (unsigned i = 0; i < 8; ++i)
            if (rng() % 2) {
                uint32_t w = rng() % 3 == 0 ? 0xFFFFFFFFu - rng() % 64 : static_cast<uint32_t>(rng() % 260);
                vkbytes::store_le32(&buf[4 * i], w);
            }
        uint8_t out[4][64];
        VraMgmt::Buffer_param p[4];
        for (unsigned i = 0; i < 4; ++i)
            p[i] = {0, 0, out[i], static_cast<uint32_t>(rng() % 65)};
        VraMgmt::Buffer_param given[4];
        std::copy(p, p + 4, given);
        uint32_t types = static_cast<uint32_t>(rng()) & 0xFFFF;
        VraMgmt::read_buffer(buf, types, p);
        // A memory output keeps its data pointer; its size only grows when
        // the TA asks for more than it was given (nothing is copied then).
        for (unsigned i = 0; i < 4; ++i) {
            ASSERT_EQ(p[i].data, given[i].data);
            uint32_t t = VraMgmt::param_type(types, i);
            if (!VraMgmt::is_output_type(t) || !VraMgmt::is_memref_type(t)) {
                ASSERT_EQ(p[i].size, given[i].size);
            } else if (p[i].size > given[i].size) {
                ASSERT_EQ(p[i].size, vkbytes::load_le32(&buf[8 * i + 4]));
            }
        }
    }
}

TEST(Fuzz, ImageHeaders)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        std::vector<uint8_t> page(rng() % 2 ? 4096 : rng() % 200);
        for (auto &b : page)
            b = static_cast<uint8_t>(rng() % 4 ? 0 : rng());
        if (page.size() >= 20) {
            const uint8_t ident[] = {
                0x7F, 'E', 'L', 'F', plat::elf::platform_class, plat::elf::platform_data};
            std::copy(ident, ident + sizeof ident, page.begin());
            vkbytes::store_le32(&page[16], uint32_t{plat::elf::platform_machine} << 16);
        }
        std::vector<uint8_t> image = page;
        image.resize(image.size() + rng() % 4096, 0xE0);
        if (!VraLoader::is_platform_elf(page))
            continue;
        auto segments = VraLoader::aux_segments(page);
        if (!segments)
            continue;
        VraLoader::read_manifest(*segments, image.size(), [&](uint64_t off, uint64_t n, const auto &use) {
            ASSERT_LE(off + n, image.size());
            use(std::span<const uint8_t>(image).subspan(off, n));
        });
    }
}

}  // namespace
