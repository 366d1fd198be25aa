/*
 * Fills the initial stack of a new task and reads it back. allocate() must come first; each push
 * then moves the top down and returns an offset, which App_model records for its strings.
 * cap_table() walks the capability entries up from the current top, so it gives the table only
 * while those entries are the last thing pushed.
 */
#include <algorithm>
#include <cstring>

#include "ldr/app_model.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/region.h"
#include "platform/runtime_error.h"
#include "vkbytes/byte_order.h"

namespace Ldr {

Stack::~Stack()
{
    if (window_)
        plat::rm_detach(window_);
    plat::cap_release(ds_);
}

void Stack::allocate()
{
    ds_ = plat::cap_alloc();
    if (!ds_.is_valid())
        throw plat::Runtime_error(-12, "allocate stack capability");
    // Each step is recorded in a member before the next can throw, so the destructor knows what to
    // undo: without a window it skips the detach.
    if (int r = plat::mem_alloc(size, ds_))
        throw plat::Runtime_error(r, "allocate stack");
    void *addr = nullptr;
    if (int r = plat::rm_attach(&addr, size, plat::rm_flags::rw | plat::rm_flags::search_addr, ds_))
        throw plat::Runtime_error(r, "attaching stack vma");
    window_ = static_cast<uint8_t *>(addr);
    top_ = size;
}

uint64_t Stack::push(const void *bytes, uint64_t n)
{
    // Comparing n with the room left, before subtracting, keeps the unsigned top from wrapping. On
    // a fresh stack a 24-byte entry lands at 16384 - 24 = 16360.
    if (!window_ || n > top_)
        throw plat::Runtime_error(-12, "");
    top_ -= n;
    std::memcpy(window_ + top_, bytes, n);
    return top_;
}

void Stack::push_cap_entry(uint32_t index, uint32_t flags, std::string_view name)
{
    // The zero fill pads short names; a name of full length has no terminator, which is why
    // cap_table() reads it with a bounded length.
    uint8_t e[cap_entry_bytes] = {};
    vkbytes::store_le32(e, index);
    vkbytes::store_le32(e + 4, flags);
    if (!name.empty())
        std::memcpy(e + 8, name.data(), std::min<size_t>(name.size(), plat::cap_name_max));
    push(e, sizeof e);
}

std::vector<Stack::Cap_table_entry> Stack::cap_table() const
{
    std::vector<Cap_table_entry> entries;
    for (uint64_t at = top_; window_ && size - at >= cap_entry_bytes; at += cap_entry_bytes) {
        const uint8_t *e = window_ + at;
        uint32_t index = vkbytes::load_le32(e), flags = vkbytes::load_le32(e + 4);
        if (flags == end_flags)
            break;
        const char *name = reinterpret_cast<const char *>(e + 8);
        // The last entry pushed lies lowest, so inserting at the front restores push order: after
        // end, A, B the walk meets B, then A, and returns A, B.
        entries.insert(entries.begin(), {index, std::string(name, strnlen(name, plat::cap_name_max))});
    }
    return entries;
}

std::string App_model::string_at(uint64_t offset) const
{
    const Stack &s = stack_;
    // An argument that was never set has an offset of all ones, fails this range check and reads
    // as empty.
    if (!s.base() || offset >= Stack::size)
        return {};
    const char *p = reinterpret_cast<const char *>(s.base() + offset);
    return std::string(p, strnlen(p, Stack::size - offset));
}

std::string App_model::argument() const
{
    return string_at(argument_);
}

std::vector<std::string> App_model::env_strings() const
{
    std::vector<std::string> out;
    for (uint64_t offset : env_strings_)
        out.push_back(string_at(offset));
    return out;
}

}  // namespace Ldr
