// Sessions: open, invoke and close as request blocks through the context.
#include <unistd.h>

#include <vector>

#include "context_state.h"
#include "optee_msg.h"
#include "request.h"

namespace {

using teec::Open_header;
using teec::Request;

bool is_member_of(gid_t group)
{
    // The effective group is tested on its own because POSIX leaves open whether getgroups lists
    // it.
    if (group == ::getegid())
        return true;
    // Called with size 0, getgroups only returns the count. The second call fills the list, and an
    // error or a different count there is treated as no membership.
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? n : 0);
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        for (gid_t g : groups)
            if (g == group)
                return true;
    return false;
}

// The client's identity for the login method: the public one is all zero;
// the others name the caller's user or one of its groups in time_low, and
// the method in time_hi_and_version.
TEEC_Result client_identity(uint32_t method, const void *data, TEEC_UUID &id)
{
    id = {};
    switch (method) {
    case TEEC_LOGIN_PUBLIC:
        return data == nullptr ? TEEC_SUCCESS : TEEC_ERROR_BAD_PARAMETERS;
    case TEEC_LOGIN_USER:
    case TEEC_LOGIN_APPLICATION:
    case TEEC_LOGIN_USER_APPLICATION:
        // These logins take their identity from the process itself, so connection data is refused
        // rather than ignored.
        if (data != nullptr)
            return TEEC_ERROR_BAD_PARAMETERS;
        id.timeLow = ::geteuid();
        break;
    case TEEC_LOGIN_GROUP:
    case TEEC_LOGIN_GROUP_APPLICATION: {
        if (data == nullptr)
            return TEEC_ERROR_BAD_PARAMETERS;
        // For group logins the connection data must point to a uint32_t holding the group.
        const uint32_t group = *static_cast<const uint32_t *>(data);
        if (!is_member_of(group))
            return TEEC_ERROR_ACCESS_DENIED;
        id.timeLow = group;
        break;
    }
    default:
        return TEEC_ERROR_BAD_PARAMETERS;
    }
    // A group login for group 1000 thus yields timeLow 1000 and timeHiAndVersion 2, with the
    // remaining fields zero.
    id.timeHiAndVersion = static_cast<uint16_t>(method);
    return TEEC_SUCCESS;
}

// Reports a failure found before anything was sent, with the API as its origin; the caller may
// pass no place for the origin.
TEEC_Result refuse(uint32_t *origin, TEEC_Result r)
{
    if (origin)
        *origin = TEEC_ORIGIN_API;
    return r;
}

}  // namespace

extern "C" TEEC_Result TEEC_OpenSession(TEEC_Context *context, TEEC_Session *session,
                                        const TEEC_UUID *destination, uint32_t method, const void *data,
                                        TEEC_Operation *operation, uint32_t *returnOrigin)
{
    if (context == nullptr || context->imp == nullptr || session == nullptr || destination == nullptr)
        return refuse(returnOrigin, TEEC_ERROR_BAD_PARAMETERS);
    TEEC_UUID client;
    if (const TEEC_Result r = client_identity(method, data, client); r != TEEC_SUCCESS)
        return refuse(returnOrigin, r);
    const Open_header open{teec::uuid_octets(*destination), teec::uuid_octets(client), method};
    teec_context_state &c = *context->imp;
    // The guard is declared before the request and so destroyed after it: the request's destructor
    // gives its pieces back while the lock is still held. The other calls below rely on the same
    // order.
    std::lock_guard g(c.lock);
    Request request(c);
    if (const TEEC_Result r = request.build(teec::msg::cmd_open_session, 0, 0, &open, operation);
        r != TEEC_SUCCESS)
        return refuse(returnOrigin, r);
    // run sets the origin on each of its paths, so it needs no initial value.
    uint32_t origin;
    const TEEC_Result r = request.run(&origin);
    if (returnOrigin)
        *returnOrigin = origin;
    // After a failed open the null context makes a later invoke fail with bad parameters and a
    // close do nothing. On success the session keeps the caller's pointer, so the TEEC_Context
    // must stay in place while the session is used.
    session->imp.context = r == TEEC_SUCCESS ? context : nullptr;
    session->imp.session_id = r == TEEC_SUCCESS ? request.session() : 0;
    return r;
}

extern "C" TEEC_Result TEEC_InvokeCommand(TEEC_Session *session, uint32_t commandID,
                                          TEEC_Operation *operation, uint32_t *returnOrigin)
{
    if (session == nullptr || session->imp.context == nullptr || session->imp.context->imp == nullptr)
        return refuse(returnOrigin, TEEC_ERROR_BAD_PARAMETERS);
    teec_context_state &c = *session->imp.context->imp;
    std::lock_guard g(c.lock);
    Request request(c);
    // A null operation is allowed: the block then has no parameters and nothing is written back.
    if (const TEEC_Result r = request.build(teec::msg::cmd_invoke_command, commandID, session->imp.session_id,
                                            nullptr, operation);
        r != TEEC_SUCCESS)
        return refuse(returnOrigin, r);
    uint32_t origin;
    const TEEC_Result r = request.run(&origin);
    if (returnOrigin)
        *returnOrigin = origin;
    return r;
}

extern "C" void TEEC_CloseSession(TEEC_Session *session)
{
    if (session == nullptr || session->imp.context == nullptr || session->imp.context->imp == nullptr)
        return;
    teec_context_state &c = *session->imp.context->imp;
    {
        // The scope ends the request and then releases the lock before the session is cleared.
        std::lock_guard g(c.lock);
        Request request(c);
        uint32_t origin;
        // Closing returns nothing to the caller, so the result and origin of the run are dropped.
        if (request.build(teec::msg::cmd_close_session, 0, session->imp.session_id, nullptr, nullptr) ==
            TEEC_SUCCESS)
            request.run(&origin);
    }
    // Clearing the context pointer turns a second close of the same session into a no-op and makes
    // a later invoke fail.
    session->imp = {};
}

extern "C" void TEEC_RequestCancellation(TEEC_Operation *) {}
