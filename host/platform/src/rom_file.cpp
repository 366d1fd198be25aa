/*
 * Reads a whole file from the rom name space into a vector, by way of a temporary capability slot
 * and a read-only mapping that are both released before the return.
 */
#include "platform/rom_file.h"

#include <cstring>

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/name_space.h"
#include "platform/region.h"

namespace plat {

std::optional<std::vector<uint8_t>> rom_read_file(std::string_view name)
{
    const Cap ds = cap_alloc();
    if (!ds.is_valid())
        return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    if (namespace_query(env().get_cap("rom"), name, ds) == 0) {
        const uint64_t size = ds_size(ds);
        void *addr = nullptr;
        // A size of 0 gives an empty vector, not nullopt, and must bypass rm_attach, which refuses
        // empty ranges.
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
