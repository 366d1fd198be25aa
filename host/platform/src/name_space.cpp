/*
 * Asks a name server for a capability, and parses such a request on the serving side. Both sides
 * agree on a zero word followed by the name as a string. A path is split at its first slash: the
 * front part is looked up in the environment, the rest is asked of that capability.
 */
#include "platform/name_space.h"

#include "platform/env.h"
#include "platform/error_codes.h"
#include "platform/msg_stream.h"
#include "platform/protocols.h"

namespace plat {

int namespace_query(Cap ns, std::string_view name, Cap slot)
{
    Msg_stream ios;
    ios.put_u32(0);
    ios.put_string(name.data(), static_cast<uint32_t>(name.size()));
    set_rcv_cap(slot);
    Msgtag t = ios.call(ns, namespace_protocol);
    // Negative results pass through; a positive one is reported as not_found.
    if (int r = ipc_result(t))
        return r < 0 ? r : err::not_found;
    return ios.item_cap(0) == slot ? 0 : err::not_found;
}

int namespace_query_path(std::string_view path, Cap slot)
{
    size_t slash = path.find('/');
    if (slash == std::string_view::npos)
        return err::not_found;
    return namespace_query(env().get_cap(path.substr(0, slash)), path.substr(slash + 1), slot);
}

int namespace_request_name(Msg_stream &ios, std::string &name)
{
    if (ios.label() != namespace_protocol)
        return err::wrong_protocol;
    if (ios.get_u32() != 0)
        return err::unsupported;
    char buf[Msg_stream::area_bytes];
    uint32_t len = ios.get_u32();
    // A length beyond the message or buf gives an empty name, not a shortened one.
    if (len > ios.get_left() || len > sizeof buf)
        len = 0;
    ios.get_bytes(buf, len);
    name.assign(buf, len);
    return 0;
}

}  // namespace plat
