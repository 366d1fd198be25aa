/*
 * Hands out dataspaces over windows of physical memory in two steps: prepare checks an address and
 * an order and answers with a token, and map turns the token back into the address and makes the
 * dataspace. No state links the two, so map repeats the whole check. last_ owns the dataspace of
 * the last answer until the next request or destruction.
 */
#include "outside/mem_service.h"

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/error_codes.h"

namespace outside {
namespace {

enum Opcode : uint32_t { op_prepare = 0, op_map = 1 };
constexpr unsigned token_shift = 12;
constexpr uint32_t flag_write = 0x2;

}  // namespace

Mem_service::~Mem_service()
{
    plat::cap_free(last_);
}

std::optional<Phys_window> Mem_service::chunk(uint64_t pa, uint32_t order) const
{
    if (order < min_order || order > max_order)
        return std::nullopt;
    uint64_t size = uint64_t{1} << order;
    // The address must be aligned to the chunk's own size: order 16 means 0x10000 bytes, so
    // 0x80010000 passes this test and 0x80018000 does not.
    if (pa & (size - 1))
        return std::nullopt;
    return mem_.window(pa, size, non_secure_);
}

int Mem_service::map(plat::Msg_stream &ios, uint64_t pa, uint32_t order, uint32_t flags)
{
    auto w = chunk(pa, order);
    if (!w)
        return plat::err::invalid;
    plat::Cap ds = plat::cap_alloc();
    if (!ds.is_valid())
        return plat::err::no_memory;
    bool writable = flags & flag_write;
    if (plat::ds_from_fd(ds, w->fd, w->offset, uint64_t{1} << order, writable) != 0) {
        plat::cap_free(ds);
        return plat::err::no_memory;
    }
    // The reply still has to carry the capability, so it is freed by the next request and not
    // here.
    last_ = ds;
    ios.put_cap(ds, writable ? plat::rights::rw : plat::rights::read);
    return 0;
}

int Mem_service::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    plat::cap_free(last_);
    last_ = plat::invalid_cap;
    if (ios.label() != 0)
        return plat::err::wrong_protocol;
    uint32_t op = ios.get_u32();
    ios.get_u32();  // not used
    if (op == op_prepare) {
        uint64_t pa = ios.get_u64();
        ios.get_u32();  // flags
        uint32_t order = ios.get_u32();
        if (!chunk(pa, order))
            return plat::err::invalid;
        // The token is the address in 4 KiB units: 0x80200000 becomes 0x80200.
        ios.put_u32(static_cast<uint32_t>(pa >> token_shift));
        return 0;
    }
    if (op == op_map) {
        uint64_t pa = uint64_t{ios.get_u32()} << token_shift;
        uint32_t order = ios.get_u32();
        uint32_t flags = ios.get_u32();
        // A map request names the order twice, and both must agree.
        if (ios.get_u32() != order)
            return plat::err::invalid;
        return map(ios, pa, order, flags);
    }
    return plat::err::unsupported;
}

}  // namespace outside
