/*
 * Records what clients send to the loader gate and its handler gates, and hands the gates out in
 * turn. One lock guards the records, since requests and the test's reads come from different
 * threads.
 */
#include "fake_loader.h"

#include "server_thread.h"
#include "tarunner/loader_gate_protocol.h"

namespace gate_test {

namespace ops = tarunner::gate_protocol;

Fake_loader::Fake_loader(On_block on_block) : on_block_(std::move(on_block))
{
    for (unsigned i = 0; i < handler_count; ++i) {
        handlers_.push_back(std::make_unique<Handler>(*this));
        gates_[i] = handler_thread_.add(handlers_.back().get());
    }
}

Fake_loader::~Fake_loader()
{
    handler_thread_.stop();
}

int Fake_loader::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    std::vector<uint32_t> words = svc_fakes::request_words(ios);
    std::lock_guard g(lock_);
    requests_.push_back(words);
    if (!words.empty() && words[0] == ops::get_handler) {
        // The fifth request gets the first gate again, as 4 % 4 is 0.
        const plat::Cap gate = no_gate_ ? plat::invalid_cap : gates_[next_++ % handler_count];
        ios.put_cap(gate, plat::rights::all);
    }
    return 0;
}

int Fake_loader::Handler::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    std::vector<uint32_t> words = svc_fakes::request_words(ios);
    {
        // Held only for the record, so the callback below may itself call handler_requests()
        // without deadlock.
        std::lock_guard g(loader_.lock_);
        loader_.handler_requests_.push_back(words);
    }
    words.resize(4);
    // The low address word comes first: words 0x1000 and 1 give 0x100001000.
    if (words[0] == ops::handle_request && loader_.on_block_)
        loader_.on_block_(uint64_t{words[1]} | uint64_t{words[2]} << 32, words[3]);
    return 0;
}

std::vector<std::vector<uint32_t>> Fake_loader::requests() const
{
    std::lock_guard g(lock_);
    return requests_;
}

std::vector<std::vector<uint32_t>> Fake_loader::handler_requests() const
{
    std::lock_guard g(lock_);
    return handler_requests_;
}

}  // namespace gate_test
