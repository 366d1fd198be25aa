/*
 * Plays the mapping service in two steps: opcode 0 registers a physical address and answers with a
 * token, and opcode 1 trades a token and an order for a dataspace capability. Client and test
 * reach the same bytes because both go through one table of chunks. Requests are recorded as they
 * come, for the test to inspect.
 */
#include "memory_service.h"

#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/region.h"

namespace svc_fakes {

Memory_service::Memory_service(const std::string &name) : server_(name, this) {}

Memory_service::~Memory_service() = default;

// The caller must hold lock_. The same address with another order is a separate chunk with
// separate memory.
Memory_service::Chunk &Memory_service::chunk(uint64_t pa, uint32_t order)
{
    auto it = chunks_.find({pa, order});
    if (it != chunks_.end())
        return it->second;
    Chunk c{plat::cap_alloc(), nullptr};
    const uint64_t size = uint64_t{1} << order;
    plat::mem_alloc(size, c.ds);
    void *va = nullptr;
    plat::rm_attach(&va, size, plat::rm_flags::rw | plat::rm_flags::search_addr, c.ds);
    c.view = static_cast<uint8_t *>(va);
    return chunks_.emplace(std::make_pair(pa, order), c).first->second;
}

int Memory_service::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    const auto w = request_words(ios);
    if (w.size() < 6)
        return -22;
    std::lock_guard lock(lock_);
    if (w[0] == 0) {
        const uint64_t pa = uint64_t{w[2]} | uint64_t{w[3]} << 32;
        requests_.push_back({0, pa, w[4], w[5]});
        tokens_.push_back(pa);
        ios.put_u32(static_cast<uint32_t>(tokens_.size() - 1));
        return 0;
    }
    if (w[0] != 1 || w[2] >= tokens_.size())
        return -22;
    // The token is an index into tokens_, checked above, and the log stores the address it stands
    // for.
    requests_.push_back({1, tokens_[w[2]], w[4], w[3]});
    if (static_cast<int>(mapped_++) == refuse_at_) {
        refuse_at_ = -1;
        return -22;
    }
    ios.put_cap(chunk(tokens_[w[2]], w[3]).ds, plat::rights::rw);
    return 0;
}

void Memory_service::refuse_chunk(unsigned k)
{
    std::lock_guard lock(lock_);
    // Counted from the requests already seen: after two, k = 1 refuses the fourth.
    refuse_at_ = static_cast<int>(mapped_ + k);
}

std::vector<Memory_service::Request> Memory_service::requests()
{
    std::lock_guard lock(lock_);
    return requests_;
}

uint8_t *Memory_service::view(uint64_t pa, uint32_t order)
{
    std::lock_guard lock(lock_);
    return chunk(pa, order).view;
}

}  // namespace svc_fakes
