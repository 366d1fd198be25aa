// One part of the queue memory as the normal world may leave it: a header
// (slot count, producer index) and slots of its choosing. The gate drains
// what is pending, as for parts 0 and 2, and posts into it, as for part 1;
// no access may leave the part whatever the header says.
//
// Input: the part's bytes; the part is as large as the input, and at least
// as large as the smallest part the queue memory is cut into.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "nq_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // Exactly the part's size, so a read or write past it is caught.
    std::vector<uint8_t> part(std::max<size_t>(size, portico::nq::min_part_size));
    std::memcpy(part.data(), data, size);
    portico::Nq_queue queue(portico::nq::requests, part.data(), static_cast<uint32_t>(part.size()));
    // A full backlog refuses an entry, which then stays in the ring.
    const auto handle = [](const portico::Nq_entry &entry) { return (entry.cookie & 1) == 0; };
    queue.drain(handle);
    {
        std::lock_guard hold(queue.lock());
        portico::Nq_entry reply;
        reply.command = portico::nq::ree_reply;
        queue.put(reply);
    }
    queue.drain(handle);
    return 0;
}
