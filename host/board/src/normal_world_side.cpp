#include "normal_world_side.h"

#include "portico/nq_layout.h"
#include "vkvfs/window.h"

namespace board {
namespace {

namespace nq = portico::nq;

// What the file agent answers when asked for the product information node.
constexpr const char *product_node = "/proc/product_info";
constexpr uint64_t window_max = 0xFFFFFFFF;

// Every part as full as it can be, part 0 two short: part 1 holds an answer
// to every request and the gate's two own requests. None when the memory
// holds fewer than three slots a part.
std::optional<nwq::Ring_counts> counts_for(uint64_t size)
{
    const auto part = nq::part_size(size);
    const uint64_t most = part ? nq::max_slot_count(*part) : 0;
    if (most < 3)
        return std::nullopt;
    return nwq::Ring_counts{most - 2, most, most};
}

}  // namespace

std::unique_ptr<Normal_world_side> Normal_world_side::create(const Nw_ram &ram,
                                                             const Phys_range &queue_memory,
                                                             const std::filesystem::path &sandbox,
                                                             std::function<void()> raise_irq)
{
    const auto counts = counts_for(queue_memory.size);
    auto memory = Ram_mapping::map(ram, queue_memory.base, queue_memory.size);
    if (!counts || !memory)
        return nullptr;
    std::unique_ptr<Normal_world_side> side(new Normal_world_side(ram, std::move(memory), sandbox));
    Normal_world_side &s = *side;
    s.queues_ = nwq::Normal_world_queues::create(
        s.queue_memory_->bytes(), *counts,
        {std::move(raise_irq), [&s] { s.run_window_command(); }, nw::ree_time_now});
    return s.queues_ ? std::move(side) : nullptr;
}

Normal_world_side::Normal_world_side(const Nw_ram &ram, std::unique_ptr<Ram_mapping> queue_memory,
                                     const std::filesystem::path &sandbox)
    : ram_(ram), queue_memory_(std::move(queue_memory)), agent_(sandbox.string(), product_node)
{}

bool Normal_world_side::give_window(uint64_t pa, uint64_t size, std::chrono::milliseconds timeout)
{
    if (size < vkvfs::window_min || size > window_max)
        return false;
    {
        std::lock_guard g(lock_);
        if (window_)
            return false;
        // In place before the request: a doorbell may follow the gate's taking it
        // before its answer arrives.
        window_ = Ram_mapping::map(ram_, pa, size);
        if (!window_)
            return false;
    }
    nq::Nq_entry request;
    request.command = nq::trigger;
    request.sub_command = nq::sub_file_service;
    request.param0 = pa;
    request.param1 = size;
    const auto cookie = queues_->post(request, timeout);
    if (!cookie) {
        std::lock_guard g(lock_);
        window_.reset();  // never posted: the gate has not seen it
        return false;
    }
    return queues_->wait_answer(*cookie, timeout).has_value();
}

void Normal_world_side::run_window_command()
{
    std::lock_guard g(lock_);
    if (window_)
        agent_.execute(window_->bytes());
}

}  // namespace board
