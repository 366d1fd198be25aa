// "memory_client" and "memory_client_ns": map chunks of physical memory into
// a caller's receive window. The "_ns" service refuses secure memory.
//
//   {0, -, pa lo, pa hi, flags, order}  -> word 0: a token for the chunk
//   {1, -, token, order, flags, order}  -> one map item of 2^order bytes
// A chunk is 2^order bytes (order 12..25) at a pa aligned to its size; flag
// 0x2 asks for a writable mapping. Any other chunk is refused with -22.
#pragma once

#include "outside/phys_memory.h"
#include "platform/server.h"

namespace outside {

class Mem_service final : public plat::Server_object {
public:
    static constexpr unsigned min_order = 12;
    static constexpr unsigned max_order = 25;

    Mem_service(const Phys_memory &mem, bool non_secure) : mem_(mem), non_secure_(non_secure) {}
    ~Mem_service() override;
    int dispatch(uintptr_t obj, plat::Msg_stream &ios) override;

private:
    // The chunk's window, if the service hands it out.
    std::optional<Phys_window> chunk(uint64_t pa, uint32_t order) const;
    int map(plat::Msg_stream &ios, uint64_t pa, uint32_t order, uint32_t flags);

    const Phys_memory &mem_;
    const bool non_secure_;
    plat::Cap last_ = plat::invalid_cap;  // the dataspace of the last reply, freed at the next request
};

}  // namespace outside
