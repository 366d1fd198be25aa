/*
 * Opens partitions through their gates and carries requests over the pipe that a gate hands out.
 * acquire keeps one connection per name and shares it among its users; the last release destroys
 * it, which closes the partition. open first obtains the pipe and then, for the rpmb and vfs
 * levels, maps the buffer that bulk data travels in. request takes no lock, so users of a shared
 * connection must hold its lock around the request and their use of the buffer.
 */
#include "lib_zel_sst/connection.h"

#include <map>
#include <memory>

#include "blockstore/pipe_protocol.h"
#include "platform/cap_alloc.h"
#include "platform/dataspace.h"
#include "platform/env.h"
#include "platform/error_codes.h"
#include "platform/ipc.h"
#include "platform/msg_stream.h"
#include "platform/region.h"
#include "platform/utcb.h"

namespace zel_sst {
namespace {

namespace pm = blockstore::pipe_msg;

constexpr int busy = -16;
// Another program of the same partition lets go of it soon: a few tries.
constexpr int busy_tries = 20;
constexpr auto busy_pause = plat::Timeout::ms(10);

// An admin request; a capability that arrives lands in slot.
int admin(plat::Cap gate, uint32_t opcode, plat::Cap slot, unsigned *items)
{
    plat::Msg_stream ios;
    ios.put_u32(opcode);
    if (slot.is_valid())
        plat::set_rcv_cap(slot);
    const plat::Msgtag t = ios.call(gate, 0);
    *items = t.has_error() ? 0 : t.items();
    return plat::ipc_result(t);
}

struct Registry {
    std::mutex lock;
    struct Held {
        std::unique_ptr<Connection> connection;
        unsigned users = 0;
        uint32_t id = 0;
    };
    // Keyed by name alone: a later acquire with another level gets the connection as it was first
    // opened.
    std::map<std::string, Held> held;
    // Starts at 1, since id_of answers 0 for a connection it does not find.
    uint32_t next_id = 1;
};

Registry &registry()
{
    static Registry r;
    return r;
}

}  // namespace

Connection::~Connection()
{
    close();
}

int Connection::open()
{
    const plat::Cap gate = plat::env().get_cap(name_);
    if (!gate.is_valid())
        return plat::err::not_found;
    const plat::Cap slot = plat::cap_alloc();
    unsigned items = 0;
    int r = busy;
    // Only busy is tried again: at most 20 requests with 19 pauses of 10 ms, about 190 ms of
    // waiting. Starting r at busy lets the first request through.
    for (int tries = 0; r == busy && tries < busy_tries; ++tries) {
        if (tries > 0)
            plat::sleep(busy_pause);
        r = admin(gate, blockstore::admin_op::open, slot, &items);
    }
    if (r != 0 || items != 1) {
        plat::cap_free(slot);
        return r != 0 ? r : plat::err::wrong_protocol;
    }
    // Set before the buffer is asked for, so that close() can give the partition back if that
    // fails.
    pipe_ = slot;
    if (level_ != blockstore::level::rpmb && level_ != blockstore::level::vfs)
        return 0;
    // The buffer: operation 2 with kind 1.
    const plat::Cap ds = plat::cap_alloc();
    plat::set_rcv_cap(ds);
    plat::Msg_stream ios;
    for (uint8_t b : {blockstore::kind_buffer, uint8_t{2}, blockstore::pipe_op::map_buffer, level_})
        ios.put_u8(b);
    const plat::Msgtag t = ios.call(pipe_, 0);
    uint8_t head[pm::off_payload] = {};
    ios.get_bytes(head, sizeof head);
    void *addr = nullptr;
    const uint64_t size = plat::ds_size(ds);
    // rm_attach stands last, so nothing is mapped when an earlier test fails. buffer_ds_ is not
    // set yet, which is why ds is freed here and not by close().
    if (t.has_error() || t.label() != 0 || t.items() != 1 || head[pm::off_status] != 0 || size == 0 ||
        size > blockstore::vfs_buffer_size ||
        plat::rm_attach(&addr, size, plat::rm_flags::rw | plat::rm_flags::search_addr, ds) != 0) {
        plat::cap_free(ds);
        close();
        return t.has_error() ? plat::ipc_result(t) : plat::err::wrong_protocol;
    }
    buffer_ds_ = ds;
    buffer_ = static_cast<uint8_t *>(addr);
    buffer_size_ = static_cast<uint32_t>(size);
    return 0;
}

void Connection::close()
{
    // The mapping goes before its dataspace, and the gate is told of the close before the pipe is
    // freed. Once pipe_ is invalid, a repeated call stops short of the gate.
    if (buffer_ != nullptr)
        plat::rm_detach(buffer_);
    buffer_ = nullptr;
    buffer_size_ = 0;
    plat::cap_free(buffer_ds_);
    buffer_ds_ = plat::invalid_cap;
    if (!pipe_.is_valid())
        return;
    const plat::Cap gate = plat::env().get_cap(name_);
    unsigned items = 0;
    if (gate.is_valid())
        admin(gate, blockstore::admin_op::close, plat::invalid_cap, &items);
    plat::cap_free(pipe_);
    pipe_ = plat::invalid_cap;
}

int Connection::request(uint8_t op, const std::vector<uint8_t> &operands, Reply &reply)
{
    plat::Msg_stream ios;
    ios.put_u8(0);
    // The length covers op, level and operands: 12 operand bytes give 14. Being one byte, it has
    // room for at most 253 of them.
    ios.put_u8(static_cast<uint8_t>(2 + operands.size()));
    ios.put_u8(op);
    ios.put_u8(level_);
    ios.put_bytes(operands.data(), operands.size());
    const plat::Msgtag t = ios.call(pipe_, 0);
    if (t.has_error() || t.label() != 0)
        return plat::ipc_result(t);
    std::array<uint8_t, plat::Msg_stream::area_bytes> bytes{};
    // Messages come in whole words, so received may include padding; the length byte marks the
    // payload's true end and must lie within received.
    const unsigned received = t.words() * 4;
    ios.get_bytes(bytes.data(), bytes.size());
    const unsigned length = bytes[pm::off_length];
    if (received < pm::off_payload || bytes[pm::off_op] != op || length < pm::reply_fixed ||
        pm::off_length + 1 + length > received)
        return plat::err::wrong_protocol;
    reply.status = static_cast<int32_t>(uint32_t{bytes[3]} | uint32_t{bytes[4]} << 8 |
                                        uint32_t{bytes[5]} << 16 | uint32_t{bytes[6]} << 24);
    reply.payload.assign(bytes.begin() + pm::off_payload, bytes.begin() + pm::off_length + 1 + length);
    return 0;
}

int acquire(const std::string &name, uint8_t level, Connection **out)
{
    Registry &r = registry();
    // Held while the partition opens, so two threads cannot open one name twice; other callers
    // wait through the busy tries as well.
    std::lock_guard g(r.lock);
    auto it = r.held.find(name);
    if (it == r.held.end()) {
        auto c = std::make_unique<Connection>(name, level);
        if (const int opened = c->open(); opened != 0)
            return opened;
        it = r.held.emplace(name, Registry::Held{std::move(c), 0, r.next_id++}).first;
    }
    ++it->second.users;
    *out = it->second.connection.get();
    return 0;
}

void release(Connection *connection)
{
    Registry &r = registry();
    std::lock_guard g(r.lock);
    for (auto it = r.held.begin(); it != r.held.end(); ++it)
        if (it->second.connection.get() == connection) {
            // Erasing destroys the connection, so the caller must not hold its lock here and must
            // drop the pointer afterwards.
            if (--it->second.users == 0)
                r.held.erase(it);
            return;
        }
}

// Lends the pointer without adding a user: it stays valid only as long as some acquire is not yet
// released.
Connection *by_id(uint32_t id)
{
    Registry &r = registry();
    std::lock_guard g(r.lock);
    for (auto &[name, held] : r.held)
        if (held.id == id)
            return held.connection.get();
    return nullptr;
}

uint32_t id_of(const Connection *connection)
{
    Registry &r = registry();
    std::lock_guard g(r.lock);
    for (auto &[name, held] : r.held)
        if (held.connection.get() == connection)
            return held.id;
    return 0;
}

}  // namespace zel_sst
