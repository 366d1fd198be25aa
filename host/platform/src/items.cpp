/*
 * Moves capabilities between tasks by turning each object into a record of kind, rights and file
 * descriptors, and back. For sending, encode_items walks the item words behind the data words and
 * encode_object picks the descriptors. For receiving, check_items has to pass first, because
 * deliver relies on each item having a window that fits; deliver then rebuilds each object and
 * installs or maps it.
 */
#include "items.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "cap_table.h"
#include "gate.h"
#include "objects.h"
#include "platform/ipc.h"
#include "region_map.h"

namespace plat::detail {
namespace {

constexpr unsigned page_order = 12;
constexpr unsigned max_window_order = 36;

// A read-only descriptor for the same memory file.
Shared_fd reopen_read_only(int fd)
{
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Opening the /proc path gives a new file description with its own access mode; a duplicated
    // descriptor would share the writable one.
    int ro = ::open(path, O_RDONLY | O_CLOEXEC);
    return ro < 0 ? nullptr : share_fd(ro);
}

}  // namespace

void encode_item(uint32_t word0, Cap cap, Wire_item_out &it, std::vector<Shared_fd> &keep)
{
    uint32_t held = 0;
    auto obj = Cap_table::get().lookup(cap, &held);
    encode_object(word0, obj, held, it, keep);
}

void encode_object(uint32_t word0, const std::shared_ptr<Kobject> &obj, uint32_t held, Wire_item_out &it,
                   std::vector<Shared_fd> &keep)
{
    uint32_t r = word0 & held & rights::all;
    // Cleared up front, so that each early return leaves the invalid capability in the record.
    it = {};
    if (!obj)
        return;
    auto add = [&](const Shared_fd &fd) {
        if (!fd)
            return false;
        // The extra reference keeps the descriptor open until the datagram is sent, even if the
        // object is destroyed meanwhile.
        keep.push_back(fd);
        it.fds[it.nfds++] = fd->get();
        return true;
    };
    switch (obj->kind()) {
    case Kind::gate: {
        auto g = std::static_pointer_cast<Gate>(obj);
        if (!add(g->send_end()))
            return;
        // The receive end goes second, where adopt_item looks for it, and only if the server right
        // is both asked for and held. Otherwise the gate still travels, with its send end alone.
        if ((word0 & rights::server) && (held & rights::server) && add(g->recv_end()))
            r |= rights::server;
        break;
    }
    case Kind::dataspace: {
        auto d = std::static_pointer_cast<Dataspace_object>(obj);
        if (!d->writable())
            r &= ~rights::write;
        // Without the write right the receiver gets a read-only descriptor, so the limit holds in
        // the descriptor itself and not just in the rights word.
        if (!add((r & rights::write) ? d->shared_fd() : reopen_read_only(d->fd())))
            return;
        it.offset = d->offset();
        it.size = d->size();
        break;
    }
    case Kind::irq:
        if (!add(std::static_pointer_cast<Irq_object>(obj)->shared_fd()))
            return;
        break;
    default:  // objects that stay in their task travel as the invalid capability
        return;
    }
    it.kind = static_cast<uint32_t>(obj->kind());
    it.word0 = r;
}

std::shared_ptr<Kobject> adopt_item(Wire_item_in &it)
{
    switch (static_cast<Kind>(it.kind)) {
    case Kind::gate: {
        if (it.nfds < 1)
            return nullptr;
        // A gate adopted without a receive end can be sent to, but bind refuses it.
        Shared_fd recv =
            (it.nfds == 2 && (it.word0 & rights::server)) ? share_fd(it.fds[1].release()) : nullptr;
        return std::make_shared<Gate>(share_fd(it.fds[0].release()), std::move(recv));
    }
    case Kind::dataspace:
        if (it.nfds != 1)
            return nullptr;
        return Dataspace_object::adopt(share_fd(it.fds[0].release()), it.offset, it.size,
                                       it.word0 & rights::write);
    case Kind::irq:
        if (it.nfds != 1)
            return nullptr;
        return std::make_shared<Irq_object>(share_fd(it.fds[0].release()));
    default:
        return nullptr;
    }
}

namespace {

bool mem_window_fits(const Rcv_window &w, const Wire_item_in &it)
{
    if (static_cast<Kind>(it.kind) != Kind::dataspace)
        return false;
    // Orders 12 to 36 are windows of 4 KiB to 64 GiB, and the upper bound also keeps the shift
    // below within 64 bits.
    if (w.order < page_order || w.order > max_window_order || w.va % (uint64_t{1} << page_order))
        return false;
    uint64_t len = uint64_t{1} << w.order;
    // The dataspace may be larger than the window, not smaller: order 14 needs at least 16384
    // bytes.
    return it.size >= len && it.offset % 4096 == 0 && Region_map::get().covers(w.va, len);
}

}  // namespace

void encode_items(Msgtag tag, const uint32_t *mr, Wire_out &out, std::vector<Shared_fd> &keep)
{
    // With 3 data words the first item starts at mr[3].
    const uint32_t *p = mr + tag.words();
    for (unsigned i = 0; i < tag.items(); ++i, p += Msgtag::item_words)
        encode_item(p[0], Cap(p[1]), out.items[i], keep);
}

unsigned check_items(const Wire_in &in, const Rcv_window *br)
{
    for (unsigned i = 0; i < in.tag.items(); ++i) {
        // Items past the last window are checked against a default one, so br is not read beyond
        // its end.
        const Rcv_window &w = i < Utcb::max_windows ? br[i] : Rcv_window{};
        if (w.kind == Rcv_window::Kind::cap && w.slot.is_valid() && w.slot.slot() < Cap_table::slot_count)
            continue;
        if (w.kind == Rcv_window::Kind::mem && mem_window_fits(w, in.items[i]))
            continue;
        return ipc_err::msg_cut;
    }
    return 0;
}

unsigned deliver(Wire_in &in, const Rcv_window *br, uint32_t *mr)
{
    unsigned words = in.tag.words();
    std::memcpy(mr, in.words.data(), words * sizeof(uint32_t));
    uint32_t *p = mr + words;
    unsigned err = 0;
    for (unsigned i = 0; i < in.tag.items(); ++i, p += Msgtag::item_words) {
        Wire_item_in &it = in.items[i];
        const Rcv_window &w = br[i];
        auto obj = adopt_item(it);
        p[0] = it.word0;
        // Stays invalid unless an object lands in a capability slot; a mapped item reports no
        // slot.
        p[1] = invalid_cap.raw();
        if (w.kind == Rcv_window::Kind::cap) {
            // An invalid capability (or one that fails its checks) empties the slot.
            Cap_table::get().install(w.slot, obj, obj ? it.word0 : 0);
            if (obj)
                p[1] = w.slot.raw();
            continue;
        }
        // The cast rests on check_items, which lets only dataspace records through to a memory
        // window.
        auto ds = std::static_pointer_cast<Dataspace_object>(obj);
        void *va = reinterpret_cast<void *>(w.va);
        if (!ds || Region_map::get().attach(&va, uint64_t{1} << w.order, ds->writable(), false, ds->fd(),
                                            ds->offset()) != 0)
            err = ipc_err::msg_cut;
    }
    // Clears the registers behind the items, so nothing from an earlier message remains there.
    std::memset(p, 0, (Utcb::mr_count - static_cast<unsigned>(p - mr)) * sizeof(uint32_t));
    return err;
}

}  // namespace plat::detail
