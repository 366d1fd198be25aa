/*
 * Turns a task's start environment into one byte record with a parallel list of descriptors, and
 * rebuilds it on the other side. Writer appends words to a buffer and descriptors to a list, and
 * Reader takes both back in the same order, so bootstrap_send and bootstrap_receive have to change
 * together, field by field. The order is magic word, capability entries, standard capabilities,
 * kernel capability, kernel page, arguments, aux entries and plain words. A failed read sticks in
 * the Reader, which is why the receiver can read a run of fields and ask ok() later.
 */
#include "bootstrap.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "cap_table.h"
#include "factory_object.h"
#include "items.h"
#include "user_factory.h"
#include "vkbytes/byte_order.h"
#include "wire.h"

namespace plat::detail {
namespace {

constexpr uint32_t magic = 0x31424B56;  // "VKB1"
// Limits both sides: the sender refuses a longer record and the receiver's buffer has exactly this
// size.
constexpr size_t max_record = 1 << 16;
// Flag of a capability entry that only names the capability mapped at its index.
constexpr uint32_t entry_names_mapped = 1;
// Quota word of an allocator without a quota.
constexpr uint64_t no_quota = ~uint64_t{0};

class Writer {
public:
    void u32(uint32_t v)
    {
        uint8_t b[4];
        vkbytes::store_le32(b, v);
        buf.insert(buf.end(), b, b + 4);
    }
    // Low word first; Reader::u64 relies on that order.
    void u64(uint64_t v)
    {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    // Writes no length. The caller either sends a count first or uses a width both sides know, as
    // for names.
    void bytes(const void *p, size_t n)
    {
        buf.insert(buf.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
    }
    void item(uint32_t word0, Cap cap)
    {
        Wire_item_out it;
        encode_item(word0, cap, it, keep);
        put(it);
    }
    // A standard capability. A factory and a memory allocator stay in their
    // task; what travels is their limits, which the new task's own get: a
    // factory's kinds (offset) and function ids (size, then one word each),
    // an allocator's quota left (offset).
    void std_item(Cap cap)
    {
        auto &table = Cap_table::get();
        Wire_item_out it;
        if (auto f = table.lookup_as<Factory_object>(cap)) {
            const Factory_limits &l = f->limits();
            it.kind = static_cast<uint32_t>(Kind::factory);
            it.offset = l.makes;
            // The size field carries the number of ids, which tells the reader how many words
            // follow this item.
            it.size = l.smc_functions.size();
            put(it);
            for (uint32_t id : l.smc_functions)
                u32(id);
            return;
        }
        if (auto a = table.lookup_as<User_factory_object>(cap)) {
            it.kind = static_cast<uint32_t>(Kind::mem_alloc);
            // A snapshot of what is left now. The new task's quota is built without a parent, so
            // from here on the two tasks count separately.
            it.offset = a->quota() ? a->quota()->left() : no_quota;
            put(it);
            return;
        }
        item(rights::all, cap);
    }
    void object(uint32_t word0, const std::shared_ptr<Kobject> &obj)
    {
        Wire_item_out it;
        encode_object(word0, obj, word0, it, keep);
        put(it);
    }
    // The fixed part is 28 bytes: three words and two 64-bit values. Descriptors travel outside
    // the buffer, so their order in fds is all that ties them to their item.
    void put(const Wire_item_out &it)
    {
        u32(it.word0);
        u32(it.kind);
        u32(it.nfds);
        u64(it.offset);
        u64(it.size);
        for (unsigned i = 0; i < it.nfds; ++i)
            fds.push_back(it.fds[i]);
    }
    std::vector<uint8_t> buf;
    // Plain numbers that own nothing; keep is what the encoders get for holding descriptors open
    // until the Writer goes, after the send.
    std::vector<int> fds;
    std::vector<Shared_fd> keep;
};

// A bounds-checked cursor over the record. The first read that does not fit clears ok_, and from
// then on reads return zero or empty text without moving.
class Reader {
public:
    Reader(const uint8_t *p, size_t n, std::vector<Unique_fd> &fds) : p_(p), left_(n), fds_(fds) {}
    bool ok() const { return ok_; }
    uint32_t u32()
    {
        if (!need(4))
            return 0;
        uint32_t v = vkbytes::load_le32(p_);
        advance(4);
        return v;
    }
    uint64_t u64()
    {
        // Read in a statement of its own, since C++ leaves the evaluation order of the operands of
        // | open and the low word has to come first.
        uint64_t lo = u32();
        return lo | uint64_t{u32()} << 32;
    }
    std::string text(size_t n)
    {
        if (!need(n))
            return {};
        std::string s(reinterpret_cast<const char *>(p_), n);
        advance(n);
        return s;
    }
    std::shared_ptr<Kobject> item(uint32_t &word0)
    {
        Wire_item_in it;
        fields(it);
        word0 = it.word0;
        // The object is built only when the fields and all descriptors arrived; word0 is set
        // either way, to 0 if it could not be read.
        return ok_ ? adopt_item(it) : nullptr;
    }
    // A standard capability (see Writer::std_item).
    std::shared_ptr<Kobject> std_item()
    {
        Wire_item_in it;
        fields(it);
        if (!ok_)
            return nullptr;
        switch (static_cast<Kind>(it.kind)) {
        case Kind::factory: {
            // The count is a 64-bit number from the record and the loop below does not stop on a
            // failed read, so it needs this bound first.
            if (it.size > max_smc_functions) {
                ok_ = false;
                return nullptr;
            }
            // Bits outside the known kinds are dropped, so a record cannot give a factory more
            // than factory_makes::all.
            Factory_limits l{static_cast<uint32_t>(it.offset) & factory_makes::all, {}};
            for (uint64_t i = 0; i < it.size; ++i)
                l.smc_functions.push_back(u32());
            return std::make_shared<Factory_object>(std::move(l));
        }
        case Kind::mem_alloc:
            if (it.offset == no_quota)
                return std::make_shared<User_factory_object>();
            return std::make_shared<User_factory_object>(std::make_shared<Mem_quota>(it.offset, nullptr));
        default:
            return adopt_item(it);
        }
    }
    // The fields of an item, with its descriptors.
    void fields(Wire_item_in &it)
    {
        it.word0 = u32();
        it.kind = u32();
        it.nfds = u32();
        it.offset = u64();
        it.size = u64();
        // Has to come before the loop, which uses this count to index it.fds.
        if (it.nfds > max_item_fds)
            ok_ = false;
        // Each descriptor moves to its item. Those that no item claims stay in the caller's vector
        // and go with it.
        for (unsigned i = 0; ok_ && i < it.nfds; ++i) {
            if (next_fd_ >= fds_.size())
                ok_ = false;
            else
                it.fds[i] = std::move(fds_[next_fd_++]);
        }
    }
    // A count of records that each take at least `min_bytes`.
    uint32_t count(size_t min_bytes)
    {
        // Keeps a bad count from driving a long loop: with 520 bytes left and 52 per record, 10
        // passes and 11 fails. The result is 0 after any failure, so loops over it do not run.
        uint32_t n = u32();
        if (min_bytes && n > left_ / min_bytes)
            ok_ = false;
        return ok_ ? n : 0;
    }

private:
    bool need(size_t n)
    {
        if (n > left_)
            ok_ = false;
        return ok_;
    }
    void advance(size_t n)
    {
        p_ += n;
        left_ -= n;
    }
    const uint8_t *p_;
    size_t left_;
    std::vector<Unique_fd> &fds_;
    size_t next_fd_ = 0;
    bool ok_ = true;
};

// A received object in the slot `index`, or in a fresh one when index is invalid.
Cap install(Cap index, std::shared_ptr<Kobject> obj, uint32_t rights)
{
    // An absent object leaves the slot at index as it was.
    if (!obj)
        return invalid_cap;
    // A chosen index is filled without going through alloc, so the slot has no reference from the
    // allocator; alloc still skips it because it holds an object.
    if (!index.is_valid())
        return Cap_table::get().install_new(std::move(obj), rights);
    return Cap_table::get().install(index, std::move(obj), rights) ? index : invalid_cap;
}

}  // namespace

int bootstrap_send(int sock, const Start_env &env, const std::vector<Mapped_cap> &mapped)
{
    Writer w;
    w.u32(magic);
    // One count for both loops below, which write entries of the same layout.
    w.u32(static_cast<uint32_t>(mapped.size() + env.caps.size()));
    char no_name[cap_name_max] = {};
    for (const Mapped_cap &m : mapped) {
        w.u32(m.index.raw());
        w.u32(0);
        w.bytes(no_name, sizeof no_name);
        w.object(m.rights, m.obj);
    }
    for (const Start_cap &c : env.caps) {
        // A name of exactly cap_name_max bytes is allowed and then has no NUL; shorter ones are
        // padded with zeros.
        if (c.name.size() > cap_name_max)
            return -EINVAL;
        char name[cap_name_max] = {};
        std::memcpy(name, c.name.data(), c.name.size());
        bool names_mapped = !c.cap.is_valid() && c.index.is_valid();
        w.u32(c.index.raw());
        w.u32(names_mapped ? entry_names_mapped : 0);
        w.bytes(name, sizeof name);
        // Written even when the entry only names a mapped capability, so that every entry has the
        // same shape; the receiver then ignores the object.
        w.item(c.rights, c.cap);
    }
    // No count is sent, so both tasks must agree on the number and order of the standard
    // capabilities.
    for (Cap c : env.std_caps)
        w.std_item(c);
    w.item(rights::all, env.kernel);
    w.item(rights::read, env.kernel_page);
    w.u32(static_cast<uint32_t>(env.args.size()));
    for (const std::string &a : env.args) {
        w.u32(static_cast<uint32_t>(a.size()));
        w.bytes(a.data(), a.size());
    }
    w.u32(static_cast<uint32_t>(env.aux.size()));
    for (const Start_aux &a : env.aux) {
        w.u32(a.type);
        w.u32(static_cast<uint32_t>(a.words.size()));
        for (uint32_t x : a.words)
            w.u32(x);
    }
    w.u32(static_cast<uint32_t>(env.words.size()));
    for (uint32_t x : env.words)
        w.u32(x);
    // Can be checked only here, as the encoding decides how many descriptors and bytes there are.
    // Nothing has been sent yet.
    if (w.fds.size() > max_fds_per_datagram || w.buf.size() > max_record)
        return -E2BIG;

    return send_with_fds(sock, w.buf, w.fds, 0);
}

bool bootstrap_receive(int sock, Start_env_data &out)
{
    std::vector<uint8_t> buf(max_record);
    std::vector<Unique_fd> fds;
    int msg_flags = 0;
    const long n = recv_with_fds(sock, buf, max_fds_per_datagram, fds, 0, &msg_flags);
    if (n <= 0)
        return false;
    // A record cut short, or one that lost descriptors, is refused before anything is installed.
    if (msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        return false;

    // The Reader keeps a reference to fds, which must therefore outlive it.
    Reader r(buf.data(), static_cast<size_t>(n), fds);
    if (r.u32() != magic)
        return false;
    // The smallest entry: 24 bytes for index, flags and name, 28 for the fixed part of the item.
    uint32_t ncaps = r.count(24 + 28);
    for (uint32_t i = 0; i < ncaps && r.ok(); ++i) {
        Cap index(r.u32());
        uint32_t flags = r.u32();
        std::string name = r.text(cap_name_max);
        name.resize(std::strlen(name.c_str()));  // a shorter name ends at its NUL
        uint32_t word0;
        auto obj = r.item(word0);
        Cap cap = (flags & entry_names_mapped) ? index : install(index, std::move(obj), word0);
        if (!name.empty())
            out.names.emplace_back(name, cap);
    }
    // A standard capability without an object becomes invalid_cap, which make_start_env takes as
    // not handed over.
    for (Cap &c : out.std_caps)
        c = install(invalid_cap, r.std_item(), rights::all);
    uint32_t word0;
    out.kernel = install(invalid_cap, r.item(word0), rights::all);
    out.kernel_page = install(invalid_cap, r.item(word0), word0);
    uint32_t nargs = r.count(4);
    for (uint32_t i = 0; i < nargs && r.ok(); ++i)
        out.args.push_back(r.text(r.u32()));
    // An aux entry takes at least 8 bytes, its type and its word count.
    uint32_t naux = r.count(8);
    for (uint32_t i = 0; i < naux && r.ok(); ++i) {
        Start_aux a{r.u32(), {}};
        // count has checked that nw words are there, so the inner loop needs no ok() test.
        uint32_t nw = r.count(4);
        for (uint32_t k = 0; k < nw; ++k)
            a.words.push_back(r.u32());
        out.aux.push_back(std::move(a));
    }
    uint32_t nw = r.count(4);
    for (uint32_t k = 0; k < nw; ++k)
        out.words.push_back(r.u32());
    // On false, out and the capability table may already hold the entries read before the failure.
    return r.ok();
}

}  // namespace plat::detail
