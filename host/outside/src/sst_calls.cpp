// Connections, sessions and the requests that answer with data: the file
// key, the root-of-trust data and the root path.
#include <cstring>

#include "blockstore/pipe_protocol.h"
#include "lib_zel_sst/connection.h"
#include "lib_zel_sst/sst.h"
#include "platform/error_codes.h"

namespace {

namespace bs = blockstore;

constexpr uint32_t huk_size = 32;

// A request whose payload is u8 level, u8 n and n bytes: the n bytes, which
// must be exactly want long unless up_to.
int data_request(uint32_t id, uint8_t op, uint8_t operand, uint8_t *out, uint32_t want, bool up_to,
                 uint32_t *got)
{
    // by_id adds no user, so the caller must keep its connection open throughout.
    zel_sst::Connection *c = zel_sst::by_id(id);
    if (c == nullptr || out == nullptr)
        return plat::err::invalid;
    std::lock_guard g(c->lock);
    zel_sst::Reply reply;
    if (const int r = c->request(op, {operand}, reply); r != 0)
        return r;
    // A positive status is turned negative: 5 comes back as -5, so 0 is left to mean success.
    if (reply.status != 0)
        return reply.status < 0 ? reply.status : -reply.status;
    if (reply.payload.size() < 2)
        return plat::err::wrong_protocol;
    // The count is checked against both the wanted length and the bytes that came: n 32 needs a
    // payload of at least 34, or the copy would read past its end.
    const uint32_t n = reply.payload[1];
    if ((up_to ? n > want : n != want) || reply.payload.size() < 2 + n)
        return plat::err::wrong_protocol;
    std::memcpy(out, reply.payload.data() + 2, n);
    *got = n;
    return 0;
}

}  // namespace

extern "C" {

// handle and connection receive the same id, which is why Sst_Close insists that they match. Each
// successful open adds a user and needs its own Sst_Close.
int Sst_Open(const char *client_name, uint32_t *handle, uint32_t *connection)
{
    if (client_name == nullptr || handle == nullptr || connection == nullptr)
        return plat::err::invalid;
    zel_sst::Connection *c = nullptr;
    if (const int r = zel_sst::acquire(client_name, bs::level::vfs, &c); r != 0)
        return r;
    *handle = *connection = zel_sst::id_of(c);
    return 0;
}

int Sst_Open_Current_Cap_Space(uint32_t connection, uint32_t session[4])
{
    zel_sst::Connection *c = zel_sst::by_id(connection);
    if (c == nullptr || session == nullptr)
        return plat::err::invalid;
    // Only describes the connection and adds no user; session[3] is left as it was.
    session[0] = connection;
    session[1] = c->level();
    session[2] = c->buffer_size();
    return 0;
}

int Sst_Close_Current_Cap_Space(uint32_t connection, uint32_t session[4])
{
    if (zel_sst::by_id(connection) == nullptr || session == nullptr || session[0] != connection)
        return plat::err::invalid;
    // Clears the three words that opening filled; the connection itself stays open.
    std::memset(session, 0, 3 * sizeof session[0]);
    return 0;
}

int Sst_Close(uint32_t handle, uint32_t connection)
{
    zel_sst::Connection *c = zel_sst::by_id(connection);
    if (c == nullptr || handle != connection)
        return plat::err::invalid;
    // Gives back one user; the partition closes with the last one.
    zel_sst::release(c);
    return 0;
}

int sst_get_huk(uint32_t connection, uint8_t *buf, uint32_t len)
{
    if (len != huk_size)
        return plat::err::invalid;
    uint8_t key[bs::derived_key_max];
    uint32_t got = 0;
    const int r =
        data_request(connection, bs::pipe_op::derive_key, bs::derived_key_max, key, huk_size, false, &got);
    if (r == 0)
        std::memcpy(buf, key, huk_size);
    std::memset(key, 0, sizeof key);
    return r;
}

int sst_get_rotinfo(uint32_t connection, uint8_t *buf, uint32_t len)
{
    if (len != bs::root_of_trust_size)
        return plat::err::invalid;
    uint32_t got = 0;
    // Operand and wanted length are the same size, so a shorter or longer answer ends as
    // wrong_protocol.
    return data_request(connection, bs::pipe_op::root_of_trust, bs::root_of_trust_size, buf, len, false,
                        &got);
}

int sst_get_km4_rotinfo(uint32_t connection, uint8_t *buf, uint32_t len)
{
    if (len != bs::km4_data_size)
        return plat::err::invalid;
    uint32_t got = 0;
    return data_request(connection, bs::pipe_op::km4_data, bs::km4_data_size, buf, len, false, &got);
}

int sst_l2_vfs_get_root_path(uint32_t connection, char *buf, uint32_t len)
{
    if (buf == nullptr || len == 0)
        return plat::err::invalid;
    uint8_t path[bs::reply_data_max];
    uint32_t got = 0;
    // Takes any length up to the local buffer, because the path's size is known only from the
    // reply.
    const int r = data_request(connection, bs::pipe_op::root_path, 0, path, sizeof path, true, &got);
    if (r != 0)
        return r;
    // One byte must remain for the closing zero: a path of 10 bytes needs len 11. A path that does
    // not fit is refused, not cut.
    if (got >= len)
        return plat::err::invalid;
    std::memcpy(buf, path, got);
    buf[got] = '\0';
    return 0;
}
}
