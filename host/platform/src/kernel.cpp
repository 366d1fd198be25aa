/*
 * Carries requests to the kernel services, either to an implementation inside this process or over
 * the task's kernel channel. kernel() picks the one given to set_local_kernel and falls back to
 * the channel. There a request is packed as words into its own buffer, sent with ipc_to, and
 * overwritten by the answer. task_log_transform and task_set_log_key sit on top and fold transport
 * errors and kernel labels into one int, with 0 for success.
 */
#include "platform/kernel.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "cap_table.h"
#include "kernel_proto.h"
#include "platform/env.h"
#include "platform/ipc.h"
#include "platform/task_ops.h"
#include "start_env.h"
#include "transport.h"
#include "vkbytes/byte_order.h"

namespace plat {

using namespace detail;

// An implementation that does not override this answers like a missing service.
Kernel_reply Kernel_services::log_transform(std::span<const uint8_t>, std::span<uint8_t>)
{
    return {0, ipc_err::not_existent};
}

Kernel_reply Kernel_services::set_log_key(std::span<const uint8_t>)
{
    return {0, ipc_err::not_existent};
}

namespace {

// A request on the kernel channel, in registers of its own.
class Channel_request {
public:
    explicit Channel_request(uint32_t op) { put(op); }
    void put(uint32_t w)
    {
        // Words beyond the limit are dropped, so callers check byte fields against max_bytes
        // first: 240 bytes make 60 words, 62 with the operation and the length.
        if (words_ < Msgtag::max_words)
            mr_[words_++] = w;
    }
    void put_bytes(std::span<const uint8_t> b)
    {
        put(static_cast<uint32_t>(b.size()));
        for (size_t i = 0; i < b.size(); i += 4) {
            uint8_t w[4] = {};
            // The last word is padded with zeros: 5 bytes become the length word and two data
            // words, the second holding one byte.
            std::memcpy(w, b.data() + i, b.size() - i < 4 ? b.size() - i : 4);
            put(vkbytes::load_le32(w));
        }
    }
    Kernel_reply call()
    {
        Cap ch = start_env_kernel_channel();
        if (!ch.is_valid())
            return {0, ipc_err::not_existent};
        unsigned err = 0;
        Rcv_window none[Utcb::max_windows] = {};
        Msgtag t = ipc_to(ch, Msgtag(kproto::label, words_), mr_, none, {}, false, err);
        if (t.has_error())
            return {0, err};
        // Labels in this band carry an IPC error as -2000 minus its code, so -2003 gives error 3.
        if (t.label() <= -2000 && t.label() > -2256)
            return {0, static_cast<unsigned>(-2000 - t.label())};
        reply_words_ = t.words();
        return {t.label(), 0};
    }
    // Request and answer share mr_, so words beyond the answer read as 0 instead of showing
    // leftovers of the request.
    uint32_t word(unsigned i) const { return i < reply_words_ ? mr_[i] : 0; }

private:
    uint32_t mr_[Utcb::mr_count] = {};
    unsigned words_ = 0;
    unsigned reply_words_ = 0;
};

class Channel_kernel final : public Kernel_services {
public:
    Kernel_reply create_smc() override { return Channel_request(kproto::op_create_smc).call(); }

    Kernel_reply smc(const Smc_in &in, Smc_out &out) override
    {
        Channel_request req(kproto::op_smc);
        for (uint32_t w : in)
            req.put(w);
        Kernel_reply r = req.call();
        if (!r.ipc_error && r.label == 0)
            for (unsigned i = 0; i < out.size(); ++i)
                out[i] = req.word(i);
        return r;
    }

    Kernel_reply log_transform(std::span<const uint8_t> in, std::span<uint8_t> out) override
    {
        if (in.size() > kproto::max_bytes || out.size() < in.size())
            return {-22, 0};
        Channel_request req(kproto::op_log_transform);
        req.put_bytes(in);
        Kernel_reply r = req.call();
        if (r.ipc_error || r.label != 0)
            return r;
        // The transform keeps the length, so an answer of another length is refused before out is
        // written.
        if (req.word(0) != in.size())
            return {-22, 0};
        // Undoes the little-endian packing behind the length word: byte 5 is in word 2, shifted
        // right by 8.
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = static_cast<uint8_t>(req.word(1 + i / 4) >> (8 * (i % 4)));
        return r;
    }

    Kernel_reply set_log_key(std::span<const uint8_t> key) override
    {
        if (key.size() > kproto::max_bytes)
            return {-22, 0};
        Channel_request req(kproto::op_set_log_key);
        req.put_bytes(key);
        return req.call();
    }
};

std::atomic<Kernel_services *> local_kernel{nullptr};

int result(const Kernel_reply &r)
{
    // A positive label is negated, so 22 and -22 both come out as -22.
    return r.ipc_error ? ipc_failure(r.ipc_error) : (r.label > 0 ? -r.label : r.label);
}

}  // namespace

void set_local_kernel(Kernel_services *k)
{
    local_kernel.store(k);
}

Kernel_services &kernel()
{
    static auto *channel = new Channel_kernel;  // outlives every thread
    // Loaded on each call, so a change made by set_local_kernel applies from the next request on.
    Kernel_services *k = local_kernel.load();
    return k ? *k : *channel;
}

namespace {

constexpr uint32_t task_op_log_transform = 62;
constexpr unsigned field_register = 2;  // after the operation and the length
static_assert(field_register + (kproto::max_bytes + 3) / 4 <= Utcb::mr_count, "the longest field fits");

// Packs bytes into the message registers from the field register on.
void put_field(uint32_t *mr, std::span<const uint8_t> bytes)
{
    for (size_t i = 0; i < bytes.size(); i += 4) {
        uint8_t w[4] = {};
        std::memcpy(w, bytes.data() + i, std::min<size_t>(4, bytes.size() - i));
        mr[field_register + i / 4] = vkbytes::load_le32(w);
    }
}

void get_field(const uint32_t *mr, std::span<uint8_t> bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(mr[field_register + i / 4] >> (8 * (i % 4)));
}

}  // namespace

int task_log_transform(const void *in, size_t len, void *out)
{
    if (len > kproto::max_bytes)
        return -22;
    // Like the kernel's task operation, the request and its answer pass
    // through the calling thread's message registers: the operation, the
    // length and the field go in, the transformed field comes back.
    uint32_t *mr = utcb().mr;
    mr[0] = task_op_log_transform;
    mr[1] = static_cast<uint32_t>(len);
    put_field(mr, {static_cast<const uint8_t *>(in), len});
    // The service works on local copies, not on the caller's memory, so in and out may be the same
    // buffer.
    uint8_t field[kproto::max_bytes];
    uint8_t transformed[kproto::max_bytes];
    get_field(mr, {field, len});
    // Bytes that the service leaves alone keep their old value in out. This needs out to be
    // readable for len bytes before the call.
    std::memcpy(transformed, out, len);
    const int r = result(kernel().log_transform({field, len}, {transformed, len}));
    mr[0] = static_cast<uint32_t>(r);
    // On failure out is left as it was, and the error is also in the first register.
    if (r != 0)
        return r;
    put_field(mr, {transformed, len});
    get_field(mr, {static_cast<uint8_t *>(out), len});
    return 0;
}

int task_set_log_key(const void *key, size_t len)
{
    return result(kernel().set_log_key({static_cast<const uint8_t *>(key), len}));
}

bool task_cap_valid(Cap cap)
{
    return Cap_table::get().lookup(cap) != nullptr;
}

int kobject_dec_refcnt(Cap cap, unsigned)
{
    // No count is changed here; the capability is only checked.
    return task_cap_valid(cap) ? 0 : -22;
}

}  // namespace plat
