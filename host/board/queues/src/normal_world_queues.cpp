/*
 * Runs three rings in shared memory between the normal world and the gate. post() records a
 * cookie, fills a request slot and raises the interrupt; notified() drains the outgoing ring,
 * where take_answer() matches answers to cookies and the gate's own requests are queued for the
 * drainer thread, which writes the replies. lock_ covers requests and answers, drain_lock_ the
 * outgoing ring and the queued gate requests; notified() takes lock_ while holding drain_lock_, so
 * the opposite order would deadlock. The reply ring has no lock, since after construction the
 * drainer thread alone writes it.
 */
#include "nw_queues/normal_world_queues.h"

namespace nwq {
namespace nq = portico::nq;
namespace {

constexpr uint64_t min_replies = 3;
constexpr uint64_t gate_requests = 2;

}  // namespace

std::unique_ptr<Normal_world_queues> Normal_world_queues::create(std::span<uint8_t> memory,
                                                                 Ring_counts counts, Peers peers)
{
    const auto part = nq::part_size(memory.size());
    if (!part)
        return nullptr;
    const uint64_t max = nq::max_slot_count(*part);
    // Bounding the counts first also keeps the sum below from wrapping.
    for (uint64_t c : {counts.requests, counts.outgoing, counts.replies})
        if (c == 0 || c > max)
            return nullptr;
    // One slot stays empty, as a full ring would look like an empty one. With 4 request slots
    // there are at most 3 answers and 2 gate requests, 5 entries, which need 6 slots.
    if (counts.outgoing < counts.requests + gate_requests || counts.replies < min_replies)
        return nullptr;
    return std::unique_ptr<Normal_world_queues>(
        new Normal_world_queues(memory, *part, counts, std::move(peers)));
}

Normal_world_queues::Normal_world_queues(std::span<uint8_t> memory, uint32_t part_size, Ring_counts counts,
                                         Peers peers)
    : peers_(std::move(peers))
{
    const uint64_t count[] = {counts.requests, counts.outgoing, counts.replies};
    for (unsigned i = 0; i < nq::part_count; ++i) {
        rings_[i].part = memory.data() + uint64_t{i} * part_size;
        rings_[i].count = count[i];
        write_header(rings_[i]);
    }
    // Started last, because drain() works on the rings and members set up before it.
    drainer_ = std::thread([this] { drain(); });
}

Normal_world_queues::~Normal_world_queues()
{
    {
        std::lock_guard g(drain_lock_);
        // Set under the lock, or drain() could test the flag, miss the wake-up and then sleep for
        // good.
        stopping_ = true;
    }
    wake_.notify_one();
    drainer_.join();
}

void Normal_world_queues::write_header(Ring &ring)
{
    ring.index = 0;
    nq::write_header_word(ring.part, nq::off_slot_count, ring.count);
    nq::write_header_word(ring.part, nq::off_producer, 0);
}

void Normal_world_queues::produce(Ring &ring, const Nq_entry &entry)
{
    // The slot is filled before the producer index moves, as the index tells the reader that the
    // slot is ready. With 4 slots, index 3 is followed by 0.
    nq::write_slot(ring.part, ring.index, entry);
    ring.index = (ring.index + 1) % ring.count;
    nq::write_header_word(ring.part, nq::off_producer, ring.index);
}

void Normal_world_queues::queues_ready()
{
    {
        std::lock_guard g(lock_);
        write_header(rings_[nq::requests]);
        ready_ = true;
    }
    became_ready_.notify_all();
}

bool Normal_world_queues::wait_ready(std::chrono::milliseconds timeout)
{
    std::unique_lock g(lock_);
    return became_ready_.wait_for(g, timeout, [this] { return ready_; });
}

// The gate's outgoing ring (queue part 1) is drained in the notification
// itself, as an interrupt handler would: an answer wakes its waiter at once,
// while the gate's own requests, which may run file commands, go to the
// drain thread.
void Normal_world_queues::notified()
{
    bool gate_requests = false;
    {
        std::lock_guard g(drain_lock_);
        Ring &ring = rings_[nq::outgoing];
        // The gate's producer index is checked like any index from outside.
        for (uint64_t producer = nq::read_header_word(ring.part, nq::off_producer);
             producer < ring.count && producer != ring.index;
             producer = nq::read_header_word(ring.part, nq::off_producer)) {
            const Nq_entry entry = nq::read_slot(ring.part, ring.index);
            ring.index = (ring.index + 1) % ring.count;
            if (entry.command == nq::ree_reply) {
                gate_requests_.push_back(entry);
                gate_requests = true;
            } else {
                // Runs with drain_lock_ held, so a completion must not call notified() or destroy
                // this object, and no further answer is drained until it returns.
                take_answer(entry);
            }
        }
    }
    if (gate_requests)
        wake_.notify_one();
}

std::optional<uint64_t> Normal_world_queues::post(Nq_entry request, std::chrono::milliseconds timeout)
{
    return post(request, timeout, nullptr);
}

std::optional<uint64_t> Normal_world_queues::post(Nq_entry request, std::chrono::milliseconds timeout,
                                                  Answered answered)
{
    std::unique_lock g(lock_);
    Ring &ring = rings_[nq::requests];
    // Unanswered requests stand in for the unknown read position. With 4 slots the third post
    // passes (2 + 1 < 4) and the fourth waits; with 1 slot there is never room.
    if (!answered_.wait_for(g, timeout, [&] { return unanswered_ + 1 < ring.count; }))
        return std::nullopt;
    request.cookie = next_cookie_++;
    if (answered)
        completions_[request.cookie] = std::move(answered);
    else
        awaited_[request.cookie] = std::nullopt;
    ++unanswered_;
    produce(ring, request);
    // Unlocked first, so that an answer arriving while raise_irq() runs can take lock_.
    g.unlock();
    peers_.raise_irq();
    return request.cookie;
}

std::optional<Nq_entry> Normal_world_queues::wait_answer(uint64_t cookie, std::chrono::milliseconds timeout)
{
    std::unique_lock g(lock_);
    auto it = awaited_.find(cookie);
    // An unknown cookie, one already taken or one with a completion returns at once, without
    // waiting.
    if (it == awaited_.end())
        return std::nullopt;
    // A timeout keeps the entry, so a later call can still fetch the answer. The iterator survives
    // the unlocked wait because other insertions and erasures leave map iterators valid.
    if (!answered_.wait_for(g, timeout, [&] { return it->second.has_value(); }))
        return std::nullopt;
    const Nq_entry answer = *it->second;
    awaited_.erase(it);
    return answer;
}

void Normal_world_queues::take_answer(const Nq_entry &answer)
{
    Answered answered;
    {
        std::lock_guard g(lock_);
        if (auto c = completions_.find(answer.cookie); c != completions_.end()) {
            // Moved out so that it is called after lock_ is released and may itself post.
            answered = std::move(c->second);
            completions_.erase(c);
        } else if (auto it = awaited_.find(answer.cookie); it != awaited_.end() && !it->second) {
            it->second = answer;
        } else {
            return;  // not a request of ours, or answered twice
        }
        --unanswered_;
    }
    // Posts waiting for room and waiters for different cookies share this condition, so waking
    // just one could pick the wrong one.
    answered_.notify_all();
    if (answered)
        answered(answer);
}

void Normal_world_queues::answer_gate_request(const Nq_entry &request)
{
    Nq_entry reply;
    reply.command = nq::ree_reply;
    reply.sub_command = request.sub_command;
    reply.cookie = request.cookie;
    if (request.sub_command == nq::sub_ree_time) {
        const nw::Ree_time t = peers_.time(static_cast<uint32_t>(request.param0));
        reply.param1 = t.seconds;
        reply.param2 = t.microseconds;
    } else if (request.sub_command == nq::sub_doorbell) {
        peers_.run_window_command();
    } else {
        return;
    }
    produce(rings_[nq::replies], reply);
    peers_.raise_irq();
}

void Normal_world_queues::drain()
{
    for (;;) {
        Nq_entry request;
        {
            std::unique_lock g(drain_lock_);
            wake_.wait(g, [this] { return !gate_requests_.empty() || stopping_; });
            // Tested before the queue, so gate requests still waiting at destruction are dropped.
            if (stopping_)
                return;
            request = gate_requests_.front();
            gate_requests_.pop_front();
        }
        // Called without drain_lock_, so notified() can go on while a file command runs.
        answer_gate_request(request);
    }
}

}  // namespace nwq
