/*
 * Prepares the mapped queue memory for the dispatcher. A length word and an identification text go
 * to its start, and one descriptor is made for each of three equally large parts. Part 0 begins at
 * the same bytes as the identification, so the text is written before the queues are attached.
 */
#include "queue_memory.h"

#include <cstring>
#include <string_view>

#include "vkbytes/byte_order.h"
#include "vklog/log.h"

namespace portico {
namespace {

constexpr std::string_view build_identification =
    "vktee portico gate: normal-world queue service, three rings of 64-byte entries, build 1.0.0-01";
// The length word comes from the constant and the copy from the text, which has no terminating
// zero, so both must agree.
static_assert(build_identification.size() == nq::build_id_length);

constexpr int invalid_argument = -22;

}  // namespace

void write_build_identification(uint8_t *memory)
{
    vkbytes::store_le32(memory, nq::build_id_length);
    std::memcpy(memory + 4, build_identification.data(), build_identification.size());
}

int attach_queue_memory(Nq_dispatcher &dispatcher, uint8_t *memory, uint64_t size)
{
    const auto part = nq::part_size(size);
    if (!part) {
        vk_pf_log_err("queue memory of 0x%llx bytes cannot hold three queues\n",
                      static_cast<unsigned long long>(size));
        return invalid_argument;
    }
    // The descriptors serve for the life of the program.
    dispatcher.attach_queues(new Nq_queue(nq::requests, memory, *part),
                             new Nq_queue(nq::outgoing, memory + *part, *part),
                             new Nq_queue(nq::replies, memory + 2 * uint64_t{*part}, *part));
    return 0;
}

}  // namespace portico
