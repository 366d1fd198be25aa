/*
 * Exercises the map, unmap and cache calls against fake memory services that run in this process
 * and keep the requests they receive. The tests compare those requests with the expected chunks
 * and flags, write through the returned address to see the bytes arrive in the service's memory,
 * and read the log from captured standard output. Failure cases also check that nothing was sent,
 * or that address space was given back. The checked copy is tested only with a source that does
 * not change.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "memory_service.h"
#include "vkmem/mm.h"

namespace {

using svc_fakes::Memory_service;

// Calls cannot be nested, since gtest allows one stdout capture at a time. Checks made inside fn
// still count for the running test.
std::string captured(const std::function<void()> &fn)
{
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}

// Bytes of this process's address space in use (reserved or mapped).
uint64_t address_space_in_use()
{
    // Each line starts with a hexadecimal start-end pair, so the sum of the differences is the
    // total, reserved areas included.
    std::ifstream maps("/proc/self/maps");
    uint64_t total = 0;
    for (std::string line; std::getline(maps, line);) {
        unsigned long long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx", &start, &end) == 2)
            total += end - start;
    }
    return total;
}

// Both services live for one test each. The case without a service therefore uses a plain TEST
// outside this fixture.
class Mapping : public testing::Test {
protected:
    Memory_service normal{"memory_client"};
    Memory_service non_secure{"memory_client_ns"};
};

TEST_F(Mapping, ChunksCoverTheRangeNaturallyAligned)
{
    // Expected covers. Size 0x3000, for example, needs order 14, as 0x4000 is the smallest power
    // of two that holds it; 0x4000000 exceeds the largest chunk of 0x2000000 and takes two.
    const struct {
        uint64_t pa;
        uint32_t size;
        uint32_t order;
        uint64_t base;
        uint32_t chunks;
    } cases[] = {
        {0x40000000, 0x1000, 12, 0x40000000, 1},
        {0x40000800, 0x1000, 13, 0x40000000, 1},
        {0x40001800, 0x1000, 14, 0x40000000, 1},
        {0x40000000, 0x3000, 14, 0x40000000, 1},
        {0x40000000, 0x100, 12, 0x40000000, 1},  // never below a page
        {0x40000000, 0x4000000, 25, 0x40000000, 2},
        {0x41FFF000, 0x2000, 25, 0x40000000, 2},  // straddles a 32 MiB boundary
    };
    for (const auto &c : cases) {
        // The request list grows across the cases, so each case indexes from the count at its
        // start.
        const size_t before = normal.requests().size();
        void *va = nullptr;
        ASSERT_EQ(vk_pf_mm_map(c.pa, c.size, 5, &va), 0) << std::hex << c.pa;
        const auto requests = normal.requests();
        ASSERT_EQ(requests.size() - before, 2u * c.chunks);
        // Requests come in pairs, prepare at 2 * i and map at 2 * i + 1. The map request carries
        // the token instead of the address, so only its order is compared.
        for (uint32_t i = 0; i < c.chunks; ++i) {
            EXPECT_EQ(requests[before + 2 * i].pa, c.base + (uint64_t{i} << c.order));
            EXPECT_EQ(requests[before + 2 * i].order, c.order);
            EXPECT_EQ(requests[before + 2 * i + 1].order, c.order);
        }
        // The caller's pointer is pa itself, in memory the service really shares.
        const uint64_t offset = c.pa - c.base;
        const uint64_t chunk = uint64_t{1} << c.order;
        uint8_t *seen = normal.view(c.base + offset / chunk * chunk, c.order) + offset % chunk;
        static_cast<uint8_t *>(va)[0] = 0x5A;
        EXPECT_EQ(seen[0], 0x5A);
        EXPECT_EQ(vk_pf_mm_unmap(va), 0);
    }
}

TEST_F(Mapping, RequestFlagsPerFamily)
{
    // Caller bits that a family does not take must vanish: 0xC5 has bits 0, 2, 6 and 7, and
    // vk_pf_mm_map drops bit 6, which leaves 0x86.
    const struct {
        int (*map)(uint64_t, uint32_t, uint32_t, void **);
        int (*unmap)(void *);
        Memory_service *service;
        uint32_t flags;
        uint32_t sent;
    } cases[] = {
        {vk_pf_mm_map, vk_pf_mm_unmap, &normal, 5, 0x6},
        {vk_pf_mm_map, vk_pf_mm_unmap, &normal, 0xC5, 0x86},
        {vk_pf_mm_map_ex, vk_pf_mm_unmap_ex, &normal, 0x45, 0x46},
        {vk_pf_mm_map_ns, vk_pf_mm_unmap_ns, &non_secure, 5, 0x46},
        {vk_pf_mm_map_ns, vk_pf_mm_unmap_ns, &non_secure, 0x80, 0x40},
    };
    for (const auto &c : cases) {
        void *va = nullptr;
        ASSERT_EQ(c.map(0x40000000, 0x1000, c.flags, &va), 0);
        EXPECT_EQ(c.service->requests().back().flags, c.sent) << std::hex << c.flags;
        EXPECT_EQ(c.unmap(va), 0);
    }
}

TEST_F(Mapping, AddressesAndSizesOutOfRangeAreRefused)
{
    void *va = nullptr;
    // The last permitted byte: one more in either address or size would be refused.
    ASSERT_EQ(vk_pf_mm_map(0x7FFFFFFFF, 1, 5, &va), 0);
    EXPECT_EQ(vk_pf_mm_unmap(va), 0);
    // Counted after the one mapping that succeeds; the same count at the end shows that every
    // refused call stopped before reaching the service.
    const size_t sent = normal.requests().size();
    std::string out = captured([&] { EXPECT_EQ(vk_pf_mm_map(0x800000000, 0x1000, 5, &va), -1); });
    EXPECT_NE(out.find("/addr_is_invalid]<err>Input physical addr is invalid[0x800000000]\n\n"),
              std::string::npos)
        << out;
    // The end of the range counts too.
    EXPECT_EQ(vk_pf_mm_map(0x7FFFFF000, 0x2000, 5, &va), -1);
    EXPECT_EQ(vk_pf_mm_map(0x40000000, 0, 5, &va), -22);
    // A cover beyond 4 GiB, which 32-bit arithmetic would wrap to a small one.
    out = captured([&] { EXPECT_EQ(vk_pf_mm_map(0x40001000, 0xFFFFFFFF, 5, &va), -2); });
    EXPECT_NE(out.find("reserve area failed!"), std::string::npos) << out;
    EXPECT_EQ(normal.requests().size(), sent);
}

TEST_F(Mapping, FailedChunkUndoesTheMapping)
{
    void *va = nullptr;
    // Chunks count from 0, so the one-chunk mappings before and after the failing one are not
    // affected.
    normal.refuse_chunk(1);
    // Two 32 MiB chunks; the second is refused after the first was mapped.
    // A first mapping makes the service's threads and buffers.
    ASSERT_EQ(vk_pf_mm_map(0x40000000, 0x1000, 5, &va), 0);
    ASSERT_EQ(vk_pf_mm_unmap(va), 0);
    va = nullptr;
    // Taken after the warm-up mapping. The limit checked below is 0x2000000 higher, so even a
    // single leaked 32 MiB chunk would reach it.
    const uint64_t before = address_space_in_use();
    const std::string out = captured([&] { EXPECT_EQ(vk_pf_mm_map(0x40000000, 0x4000000, 5, &va), -3); });
    // The first chunk and the 64 MiB area are given back, whatever else
    // this process mapped meanwhile.
    EXPECT_LT(address_space_in_use(), before + 0x2000000);
    // The -22 of the chunk appears only in the log; the caller gets -3.
    EXPECT_NE(out.find("/do_map_operate]<err>do_map failed. err=-22\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find("/map_region]<err>map memory failed! err=-22\n\n"), std::string::npos) << out;
    // The address is stored only on success, so the caller's null is untouched.
    EXPECT_EQ(va, nullptr);
    // The service is fine again for the next mapping.
    ASSERT_EQ(vk_pf_mm_map(0x40000000, 0x1000, 5, &va), 0);
    EXPECT_EQ(vk_pf_mm_unmap(va), 0);
}

// The invalid capability makes the first chunk fail with -1, which map_region turns into -3.
TEST(Mapping_without_service, IsMinusThree)
{
    void *va = nullptr;
    const std::string out = captured([&] { EXPECT_EQ(vk_pf_mm_map(0x40000000, 0x1000, 5, &va), -3); });
    EXPECT_NE(out.find("/do_map]<err>do_map: fail to get server cap[memory_client]\n\n"), std::string::npos)
        << out;
}

TEST_F(Mapping, UnmapAndCacheFindOnlyTheirOwnFamily)
{
    void *mapped = nullptr;
    void *mapped_ns = nullptr;
    ASSERT_EQ(vk_pf_mm_map(0x40000000, 0x1000, 5, &mapped), 0);
    ASSERT_EQ(vk_pf_mm_map_ns(0x40010000, 0x1000, 5, &mapped_ns), 0);
    // Each family searches its own list, so a valid address given to another family's call is not
    // found and the mapping stays.
    EXPECT_EQ(vk_pf_mm_unmap_ns(mapped), -1);
    EXPECT_EQ(vk_pf_mm_unmap_ex(mapped), -1);
    EXPECT_EQ(vk_pf_mm_cache_flush(mapped), 0);
    EXPECT_EQ(vk_pf_mm_cache_invalidate(mapped), 0);
    EXPECT_EQ(vk_pf_mm_cache_flush(mapped_ns), -1);
    // Lookup needs the exact start address; one inside the mapping does not match.
    EXPECT_EQ(vk_pf_mm_cache_invalidate(static_cast<uint8_t *>(mapped) + 1), -1);
    EXPECT_EQ(vk_pf_mm_unmap(mapped), 0);
    // The first unmap unlinked the record, so a second one finds nothing.
    EXPECT_EQ(vk_pf_mm_unmap(mapped), -1);
    EXPECT_EQ(vk_pf_mm_unmap_ns(mapped_ns), 0);
}

// A mismatch would abort the whole test process, so returning at all shows that the second pass
// found equal bytes.
TEST(Copy_checked, CopiesAStableSource)
{
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5};
    std::vector<uint8_t> dst(5);
    mm_copy_checked(dst.data(), src.data(), 5);
    EXPECT_EQ(dst, src);
}

}  // namespace
