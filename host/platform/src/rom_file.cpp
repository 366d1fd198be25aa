#include "platform/rom_file.h"

#include <cstring>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/msg_stream.h"
#include "platform/region.h"

namespace plat {
namespace {

constexpr int namespace_protocol = 0x4001;
constexpr uint32_t op_query = 0;

}  // namespace

std::optional<std::vector<uint8_t>> rom_read_file(std::string_view name)
{
    const Cap rom = env().get_cap("rom");
    if (!rom.is_valid() || name.size() > Msg_stream::area_bytes - 8)
        return std::nullopt;
    const Cap ds = cap_alloc();
    if (!ds.is_valid())
        return std::nullopt;
    Msg_stream ios;
    ios.put_u32(op_query);
    ios.put_string(name.data(), static_cast<uint32_t>(name.size()));
    set_rcv_cap(ds);
    const Msgtag t = ios.call(rom, namespace_protocol);
    std::optional<std::vector<uint8_t>> bytes;
    if (!t.has_error() && t.label() == 0 && t.items() == 1) {
        const uint64_t size = ds_size(ds);
        void *addr = nullptr;
        if (size == 0)
            bytes.emplace();
        else if (rm_attach(&addr, size, rm_flags::ro | rm_flags::search_addr, ds) == 0) {
            bytes.emplace(size);
            std::memcpy(bytes->data(), addr, size);
            rm_detach(addr);
        }
    }
    cap_free(ds);
    return bytes;
}

}  // namespace plat
