/*
 * Answers requests sent to a task's allocator: a meta query, the creation of objects, and a
 * release call that just succeeds. The label of the tag picks the branch in invoke, which reads
 * the arguments through one Msg_stream over the message registers. For a create request invoke
 * reads the object protocol, make reads the rest from the same stream, and the result goes into
 * the slot of the caller's first receive window. The stream position is shared, so arguments must
 * be read in message order.
 */
#include "user_factory.h"

#include "cap_table.h"
#include "platform/cap.h"
#include "platform/env.h"
#include "platform/error_codes.h"
#include "platform/ipc.h"
#include "platform/msg_stream.h"
#include "platform/protocols.h"

namespace plat::detail {
namespace {

// A string argument of a create request; false when it did not arrive whole
// or is longer than a name may be.
bool get_name(Msg_stream &ios, std::string &out)
{
    char buf[cap_name_max];
    // Taken before get_string moves the position. The string needs its length word plus n
    // characters: with 3 words and position 4, left is 8, so n = 4 passes and n = 5 fails.
    unsigned left = ios.tag().words() * 4u;
    left = left > ios.get_pos() ? left - ios.get_pos() : 0;
    uint32_t n = ios.get_string(buf, sizeof buf);
    if (n > cap_name_max || left < 4 + n)
        return false;
    out.assign(buf, n);
    return true;
}

std::shared_ptr<Kobject> make(int object_protocol, Msg_stream &ios, int &result)
{
    result = 0;
    switch (object_protocol) {
    case rm_protocol:
        return std::make_shared<Local_object>(Kind::rm);
    case log_protocol: {
        std::string name, colour;
        if (get_name(ios, name) && get_name(ios, colour))
            return std::make_shared<Log_object>(std::move(name), std::move(colour));
        result = err::invalid;
        return nullptr;
    }
    case scheduler_protocol:
        // The count includes the protocol word invoke has already read, so two more must follow;
        // their values are not read.
        if (ios.tag().words() >= 3)
            return std::make_shared<Local_object>(Kind::scheduler);
        result = err::invalid;
        return nullptr;
    default:
        result = err::unsupported;
        return nullptr;
    }
}

}  // namespace

Msgtag User_factory_object::invoke(Msgtag tag, uint32_t *mr, const Rcv_window *br, unsigned &err)
{
    Msg_stream ios;
    ios.load(tag, mr);
    switch (tag.label()) {
    case meta_protocol:
        if (ios.get_u32() != meta_op_supports)
            return Msgtag(err::unsupported, 0);
        return Msgtag(static_cast<int>(ios.get_u32()) == factory_protocol ? 1 : 0, 0);
    case factory_protocol: {
        // Checked before anything is built, since without a capability window there is no slot to
        // install into.
        if (br[0].kind != Rcv_window::Kind::cap)
            return ipc_fail(ipc_err::msg_cut, err);
        int result;
        auto obj = make(static_cast<int>(ios.get_u32()), ios, result);
        if (!obj)
            return Msgtag(result, 0);
        if (!Cap_table::get().install(br[0].slot, std::move(obj), rights::all))
            return ipc_fail(ipc_err::msg_cut, err);
        return Msgtag(0, 0);
    }
    case task_release_protocol:
        return Msgtag(0, 0);
    default:
        return Msgtag(err::wrong_protocol, 0);
    }
}

}  // namespace plat::detail
