/*
 * Tests the service that maps physical memory chunks for clients, with a memory file in the place
 * of RAM. A client first prepares a chunk, which yields a token, and then maps the token into a
 * receive window. Two services over the same RAM, one for the secure side and one for the normal
 * world, show which addresses each refuses.
 */
#include "outside/mem_service.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/region.h"
#include "platform/utcb.h"
#include "served.h"

namespace {

using namespace outside;
using outside_test::Served;
using outside_test::words;

constexpr uint64_t base = 0x40000000, size = 0x4000000, secure_base = 0x42000000, secure_size = 0x2000000;

// 64 MiB of RAM whose upper half is secure.
class Fake_ram : public Phys_memory {
public:
    // A file descriptor gives the tests a second way to the same memory, beside the mapping that
    // the service hands out.
    Fake_ram() : fd(::memfd_create("ram", MFD_CLOEXEC | MFD_ALLOW_SEALING)) { ::ftruncate(fd, size); }
    ~Fake_ram() override { ::close(fd); }
    std::optional<Phys_window> window(uint64_t pa, uint64_t n, bool non_secure) const override
    {
        // The size is tested before size - n is formed, and pa against base before pa - base, so
        // neither subtraction can wrap around.
        if (pa < base || n > size || pa - base > size - n)
            return std::nullopt;
        // Refuses any overlap with the secure range, even a partial one. A window that ends
        // exactly at secure_base passes.
        if (non_secure && pa + n > secure_base && pa < secure_base + secure_size)
            return std::nullopt;
        return Phys_window{fd, pa - base};
    }
    int fd;
};

struct Map_case {
    uint64_t pa;
    uint32_t order;
    bool ns;
    int label;
};
void PrintTo(const Map_case &c, std::ostream *os)
{
    *os << std::hex << c.pa << "/" << std::dec << c.order << (c.ns ? "/ns" : "");
}

class Mem_service_test : public testing::Test {
protected:
    // The declaration order matters: members are destroyed in reverse, so the gates go before the
    // services and the services before the RAM they refer to.
    Fake_ram ram;
    Mem_service mem{ram, false}, mem_ns{ram, true};
    Served served{mem}, served_ns{mem_ns};

    // Sends opcode 0 with the address split low word first. The token has a meaning only when the
    // label is 0.
    plat::Msgtag prepare(uint64_t pa, uint32_t order, bool ns, uint32_t &token)
    {
        auto ios = words({0, 0, static_cast<uint32_t>(pa), static_cast<uint32_t>(pa >> 32), 6, order});
        plat::Msgtag t = (ns ? served_ns : served).call(ios);
        token = ios.get_u32();
        return t;
    }
    // Maps the chunk into a fresh area; the address or null.
    void *map(uint32_t token, uint32_t order, uint32_t flags, bool ns, plat::Msgtag &t)
    {
        void *area = nullptr;
        EXPECT_EQ(plat::rm_reserve_area(&area, uint64_t{1} << order, order), 0);
        // The receive window must be in place before the call, since the answer's mapping lands
        // there.
        plat::utcb().br[0] = plat::Rcv_window::for_mem(reinterpret_cast<uintptr_t>(area), order);
        // The order is sent twice; the service refuses a request whose two orders differ, as
        // MapRefusals checks.
        auto ios = words({1, 0, token, order, flags, order});
        t = (ns ? served_ns : served).call(ios);
        return t.label() == 0 && !t.has_error() ? area : nullptr;
    }
};

class Prepare_cases : public Mem_service_test, public testing::WithParamInterface<Map_case> {};

TEST_P(Prepare_cases, RefuseWhatTheServiceCannotMap)
{
    const Map_case &c = GetParam();
    uint32_t token = 0;
    EXPECT_EQ(prepare(c.pa, c.order, c.ns, token).label(), c.label);
}

// Orders 12 to 25 are the accepted range, so 11 and 26 test the edges. The normal world may have
// base with order 25, because those 32 MiB end exactly where the secure half begins. 0x40001000
// with order 13 fails, as it is no multiple of 0x2000.
INSTANTIATE_TEST_SUITE_P(
    Table, Prepare_cases,
    testing::Values(Map_case{base, 12, true, 0}, Map_case{base, 25, true, 0},
                    Map_case{base + 0x1000, 13, true, -22},  // not aligned to the chunk
                    Map_case{base, 11, false, -22}, Map_case{base, 26, false, -22},  // orders
                    Map_case{base - 0x1000, 12, false, -22},                         // below RAM
                    Map_case{base + size, 12, false, -22},                           // above RAM
                    Map_case{0x840000000, 12, false, -22},                           // beyond 35 bits
                    Map_case{secure_base, 12, true, -22},  // secure, for the normal-world service
                    Map_case{secure_base, 12, false, 0},   // secure, for the secure side
                    Map_case{secure_base - 0x2000000, 25, true, 0}));

TEST_F(Mem_service_test, TheChunkIsTheRamItself)
{
    uint32_t token;
    uint64_t pa = base + 0x10000;
    ASSERT_EQ(prepare(pa, 12, true, token).label(), 0);
    plat::Msgtag t;
    // Volatile, because the memory also changes through the file descriptor, which the compiler
    // cannot see.
    auto *p = static_cast<volatile uint32_t *>(map(token, 12, 6, true, t));
    ASSERT_NE(p, nullptr) << t.label();
    uint32_t v = 0x11223344;
    // Offset 0x10000 in the file is pa - base; the word written through the mapping below is at
    // 0x10004.
    ASSERT_EQ(::pwrite(ram.fd, &v, 4, 0x10000), 4);
    EXPECT_EQ(p[0], v);
    p[1] = 0x55667788;
    ASSERT_EQ(::pread(ram.fd, &v, 4, 0x10004), 4);
    EXPECT_EQ(v, 0x55667788u);
}

TEST_F(Mem_service_test, MapRefusals)
{
    plat::Msgtag t;
    // A token of memory outside RAM, and a request whose two order words differ.
    EXPECT_EQ(map(static_cast<uint32_t>((base + size) >> 12), 12, 6, false, t), nullptr);
    EXPECT_EQ(t.label(), -22);
    void *area = nullptr;
    ASSERT_EQ(plat::rm_reserve_area(&area, 0x2000, 13), 0);
    // The window has the larger of the two orders, so it is big enough for either.
    plat::utcb().br[0] = plat::Rcv_window::for_mem(reinterpret_cast<uintptr_t>(area), 13);
    auto ios = words({1, 0, static_cast<uint32_t>(base >> 12), 13, 6, 12});
    EXPECT_EQ(served.call(ios).label(), -22);
    // The normal-world service must refuse secure memory at this step too, not just in prepare.
    EXPECT_EQ(map(static_cast<uint32_t>(secure_base >> 12), 12, 6, true, t), nullptr);
    EXPECT_EQ(t.label(), -22);
}

}  // namespace
