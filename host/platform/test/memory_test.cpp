// Dataspaces, the region manager and memory receive windows.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/socket.h>

#include <cstring>

#include "cap_table.h"
#include "gate.h"
#include "wire.h"

#include "platform/dataspace.h"
#include "platform/region.h"
#include "test_server.h"

namespace {

using namespace plat;
using namespace plat_test;

// Exercises memory from allocation to sharing: dataspaces are made by size or from a file
// descriptor, attached through the region manager, copied, and handed over gates. Ds owns one
// capability and releases it at the end of its scope. Where a dataspace travels, a server thread
// answers a call with it as an item, and the caller must have set up a receive slot or memory
// window beforehand. Contents are checked through mappings, and limits by the error codes for bad
// ranges, missing rights and memory that could shrink.
struct Ds {
    Cap cap = cap_alloc();
    explicit Ds(uint64_t size) { EXPECT_EQ(mem_alloc(size, cap), 0); }
    ~Ds() { cap_release(cap); }
};

class Sizes : public ::testing::TestWithParam<uint64_t> {};

TEST_P(Sizes, SizeIsExactAndContentsZero)
{
    Ds ds(GetParam());
    // The size is kept in bytes and not rounded up to pages, although a mapping starts on a page
    // boundary.
    EXPECT_EQ(ds_size(ds.cap), GetParam());
    void *a = nullptr;
    ASSERT_EQ(rm_attach(&a, GetParam(), rm_flags::rw | rm_flags::search_addr, ds.cap), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4096, 0u);
    auto *p = static_cast<uint8_t *>(a);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[GetParam() - 1], 0);
    // Writing the last byte shows that the mapping reaches the end of the dataspace, also when
    // that lies inside a page.
    p[GetParam() - 1] = 0x5A;
    EXPECT_EQ(rm_detach(a), 0);
    // The first detach removed the mapping, so the same address is now unknown.
    EXPECT_EQ(rm_detach(a), -2);
}

// The values lie on both sides of a page boundary: 4095, 4096 and 5000, with 102400 being exactly
// 25 pages.
INSTANTIATE_TEST_SUITE_P(Bytes, Sizes, ::testing::Values(1, 40, 4095, 4096, 5000, 102400));

TEST(Dataspace, AttachOutsideTheDataspaceFails)
{
    Ds ds(5000);
    void *a = nullptr;
    // One byte too many is refused although 5001 still lies within the second page: the bound is
    // the exact size.
    EXPECT_EQ(rm_attach(&a, 5001, rm_flags::ro | rm_flags::search_addr, ds.cap), -22);
    EXPECT_EQ(rm_attach(&a, 100, rm_flags::ro | rm_flags::search_addr, ds.cap, 100),
              -22);  // unaligned offset
    EXPECT_EQ(rm_attach(&a, 10, rm_flags::ro | rm_flags::search_addr, Cap::from_slot(4000)), -22);
}

TEST(Dataspace, CopyBetweenDataspaces)
{
    Ds a(100), b(100);
    void *pa = nullptr;
    ASSERT_EQ(rm_attach(&pa, 100, rm_flags::rw | rm_flags::search_addr, a.cap), 0);
    std::memcpy(pa, "hello", 5);
    EXPECT_EQ(ds_copy(b.cap, 10, a.cap, 0, 5), 0);
    // 96 + 5 = 101 is one past the 100 bytes of the target.
    EXPECT_EQ(ds_copy(b.cap, 96, a.cap, 0, 5), -22);
    void *pb = nullptr;
    ASSERT_EQ(rm_attach(&pb, 100, rm_flags::ro | rm_flags::search_addr, b.cap), 0);
    EXPECT_EQ(std::memcmp(static_cast<char *>(pb) + 10, "hello", 5), 0);
    rm_detach(pa);
    rm_detach(pb);
}

// A dataspace handed over read-only through a gate.
class Read_only : public ::testing::Test {
protected:
    Ds ds{4096};
    // Each call answers with the same dataspace, but passes on the read right only, so the
    // receiver's capability is weaker than ds.cap.
    Fn_object giver{[this](Msg_stream &ios) {
        ios.put_cap(ds.cap, rights::read);
        return 0;
    }};
    Cap gate;
    // Members are initialised in the order they are declared. The set-up function uses giver and
    // writes gate, so both must stand before the server.
    Server_thread server{[this](Registry &r) { gate = r.register_obj(&giver); }};
    Cap got = cap_alloc();
    void SetUp() override
    {
        // The receive slot must be named before the call, since the item of the answer is placed
        // there.
        set_rcv_cap(got);
        ASSERT_EQ(result(call(gate, Msgtag(0, 0))), 0);
    }
    void TearDown() override { cap_release(got); }
};

TEST_F(Read_only, CannotBeAttachedWritable)
{
    EXPECT_FALSE(ds_writable(got));
    void *a = nullptr;
    EXPECT_EQ(rm_attach(&a, 4096, rm_flags::rw | rm_flags::search_addr, got), -13);
    Ds other(4096);
    // The source is writable and in range; it is the target's missing write right that counts.
    EXPECT_EQ(ds_copy(got, 0, other.cap, 0, 16), -13);
}

TEST_F(Read_only, WritingTheMappingFaults)
{
    // The fixture has a server thread running. In this style the death test runs the test binary
    // afresh instead of going on in a bare fork of a threaded process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    void *a = nullptr;
    ASSERT_EQ(rm_attach(&a, 4096, rm_flags::ro | rm_flags::search_addr, got), 0);
    // The value is never read again; volatile keeps the compiler from dropping the store that has
    // to fault.
    EXPECT_DEATH(static_cast<volatile uint8_t *>(a)[0] = 1, "");
    rm_detach(a);
}

TEST(Dataspace, FromFileCopiesFromMemoryShares)
{
    char path[] = "/tmp/plat_ds_XXXXXX";
    int file = ::mkstemp(path);
    ASSERT_EQ(::write(file, "0123456789", 10), 10);
    ::unlink(path);
    Cap from_file = cap_alloc();
    ASSERT_EQ(ds_from_fd(from_file, file, 0, 10, true), 0);
    EXPECT_EQ(ds_size(from_file), 10u);
    EXPECT_FALSE(ds_writable(from_file));                      // a copy, never written back
    // 4 + 7 = 11 exceeds the ten bytes of the file.
    EXPECT_EQ(ds_from_fd(from_file, file, 4, 7, false), -22);  // past the end
    ::close(file);

    // Sealing has to be allowed at creation, because ds_from_fd shares this memory only if it can
    // seal it against shrinking.
    int mem = ::memfd_create("shared", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(::ftruncate(mem, 8192), 0);
    Cap window = cap_alloc();
    ASSERT_EQ(ds_from_fd(window, mem, 4096, 4096, true), 0);
    void *a = nullptr;
    ASSERT_EQ(rm_attach(&a, 4096, rm_flags::rw | rm_flags::search_addr, window), 0);
    static_cast<char *>(a)[1] = 'x';
    char c = 0;
    // The window starts at offset 4096, so its byte 1 is byte 4097 of the file. Reading it there
    // proves that the memory is shared and not copied.
    ASSERT_EQ(::pread(mem, &c, 1, 4097), 1);
    EXPECT_EQ(c, 'x');
    EXPECT_NE(::ftruncate(mem, 100), 0);  // sealed against shrinking
    rm_detach(a);
    ::close(mem);

    // Without MFD_ALLOW_SEALING no seal can be added later, so the memory could still shrink and
    // is refused.
    int unsealable = ::memfd_create("plain", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(unsealable, 4096), 0);
    EXPECT_EQ(ds_from_fd(window, unsealable, 0, 4096, true), -22);
    ::close(unsealable);
    cap_release(window);
    cap_release(from_file);
}

// Memory a sender could still shrink would fault the receiver's mapping.
TEST(Dataspace, ShrinkableMemoryIsRefused)
{
    // The handler runs on the server thread; the promise carries what it saw back to the test.
    std::promise<std::pair<uint32_t, Cap>> got;
    Fn_object taker{[&](Msg_stream &ios) {
        got.set_value({ios.items(), ios.item_cap(0)});
        return 0;
    }};
    Cap gate;
    Server_thread server{[&](Registry &r) { gate = r.register_obj(&taker); }};
    int fd = ::memfd_create("unsealed", MFD_CLOEXEC);
    ASSERT_EQ(::ftruncate(fd, 4096), 0);
    // The message is built by hand at the wire level, since ds_from_fd would refuse this
    // descriptor before it could be sent.
    detail::Wire_out out;
    out.tag = Msgtag(0, 0, 1);
    out.items[0].word0 = rights::rw;
    out.items[0].kind = static_cast<uint32_t>(detail::Kind::dataspace);
    out.items[0].fds[0] = fd;
    out.items[0].nfds = 1;
    out.items[0].size = 4096;
    auto g = detail::Cap_table::get().lookup_as<detail::Gate>(gate);
    ASSERT_EQ(detail::wire_send(g->send_end()->get(), out, 0), 0);
    ::close(fd);
    auto [items, cap] = got.get_future().get();
    EXPECT_EQ(items, 1u);
    // The message itself arrives with its item counted, but the item yields no capability.
    EXPECT_FALSE(cap.is_valid());
}

// A mapping is as long as asked or not made: past 4 GiB a 32-bit build has
// no room for it, a 64-bit build maps it whole.
TEST(Region, LengthPastFourGibIsMappedWholeOrRefused)
{
    // Cut to 32 bits this size would be 4096, so a truncated length would look like a successful
    // one-page mapping.
    const uint64_t size = (uint64_t{1} << 32) + 4096;
    Ds ds(size);
    void *a = nullptr;
    const int attached = rm_attach(&a, size, rm_flags::rw | rm_flags::search_addr, ds.cap);
    void *area = nullptr;
    const int reserved = rm_reserve_area(&area, size, 12);
    if (sizeof(size_t) < sizeof(uint64_t)) {
        EXPECT_EQ(attached, -12);
        EXPECT_EQ(reserved, -12);
        return;
    }
    ASSERT_EQ(attached, 0);
    // Touches the last byte, which a shorter mapping would not cover.
    static_cast<volatile uint8_t *>(a)[size - 1] = 1;
    EXPECT_EQ(rm_detach(a), 0);
    ASSERT_EQ(reserved, 0);
    EXPECT_EQ(rm_free_area(area), 0);
}

TEST(Region, ReservedAreaTakesAMemoryWindow)
{
    void *area = nullptr;
    ASSERT_EQ(rm_reserve_area(&area, 1 << 16, 16), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(area) % (1 << 16), 0u);
    Ds ds(8192);
    Fn_object giver{[&](Msg_stream &ios) {
        ios.put_cap(ds.cap, rights::rw);
        return 0;
    }};
    Cap gate;
    Server_thread server{[&](Registry &r) { gate = r.register_obj(&giver); }};
    // The area is aligned to 64 KiB, so 8192 bytes into it is a valid place for a window of 2^13 =
    // 8192 bytes, the size of the dataspace.
    uintptr_t va = reinterpret_cast<uintptr_t>(area) + 8192;
    utcb().br[0] = Rcv_window::for_mem(va, 13);
    ASSERT_EQ(result(call(gate, Msgtag(0, 0))), 0);
    auto *p = reinterpret_cast<volatile uint8_t *>(va);
    // Written through the window and read through a second, direct mapping: both must show the
    // same memory.
    p[8191] = 7;
    void *direct = nullptr;
    ASSERT_EQ(rm_attach(&direct, 8192, rm_flags::ro | rm_flags::search_addr, ds.cap), 0);
    EXPECT_EQ(static_cast<uint8_t *>(direct)[8191], 7);
    rm_detach(direct);
    // A window outside any reserved area is refused.
    utcb().br[0] = Rcv_window::for_mem(reinterpret_cast<uintptr_t>(direct), 13);
    // The address in direct was only just detached and never belonged to the area; the failure
    // shows up as a cut message.
    EXPECT_EQ(result(call(gate, Msgtag(0, 0))), ipc_failure(ipc_err::msg_cut));
    EXPECT_EQ(rm_free_area(area), 0);
}

}  // namespace
