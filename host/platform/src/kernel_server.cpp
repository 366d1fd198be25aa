/*
 * Unpacks kernel requests from a message stream, hands them to k_ and turns each Kernel_reply into
 * a return code. The protocol label is checked first, then an opcode word selects how the rest is
 * read, so arguments are taken in exactly the order they were written.
 */
#include "platform/kernel_server.h"

#include <algorithm>
#include <vector>

#include "kernel_proto.h"
#include "platform/error_codes.h"

namespace plat {

namespace kproto = detail::kproto;

namespace {

// Answers a kernel reply: the IPC error of the kernel side travels as a label
// the client turns back into an error.
int answer(const Kernel_reply &r)
{
    // An ipc_error of 5 becomes -2005; with 0 the service's own label passes through.
    return r.ipc_error ? -static_cast<int>(2000 + r.ipc_error) : r.label;
}

}  // namespace

int Kernel_server::dispatch(uintptr_t, Msg_stream &ios)
{
    if (ios.label() != kproto::label)
        return plat::err::wrong_protocol;
    switch (ios.get_u32()) {
    case kproto::op_create_smc:
        return answer(k_.create_smc());
    case kproto::op_smc: {
        Kernel_services::Smc_in in;
        for (auto &w : in)
            w = ios.get_u32();
        Kernel_services::Smc_out out{};
        Kernel_reply r = k_.smc(in, out);
        if (!r.ipc_error && r.label == 0)
            for (uint32_t w : out)
                ios.put_u32(w);
        return answer(r);
    }
    case kproto::op_log_transform: {
        uint8_t in[kproto::max_bytes];
        // get_string returns the length claimed in the message, not the bytes stored, so n is
        // capped at the buffer size.
        uint32_t n = std::min(ios.get_string(in, sizeof in), kproto::max_bytes);
        std::vector<uint8_t> out(n);
        Kernel_reply r = k_.log_transform({in, n}, out);
        ios.put_string(out.data(), n);
        return answer(r);
    }
    case kproto::op_set_log_key: {
        uint8_t key[kproto::max_bytes];
        uint32_t n = std::min(ios.get_string(key, sizeof key), kproto::max_bytes);
        return answer(k_.set_log_key({key, n}));
    }
    default:
        return plat::err::unsupported;
    }
}

}  // namespace plat
