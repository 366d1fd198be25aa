/*
 * Keeps the contexts and their sessions, and turns client operations into calls to TAs. An open
 * loads the TA, asks it for a session and records that under an id of its own; an invoke looks the
 * record up and sends the command with the TA's own session number; a close unlinks the record
 * first and then tells the TA. Opens and the closing calls to TAs run one at a time under
 * open_close_lock, which invokes do not take.
 */
#include "tee_session.h"

#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>

#include "ta_call.h"
#include "ta_registry.h"
#include "tarunner/ta_buffer.h"
#include "tarunner/ta_channel.h"
#include "tarunner/ta_request.h"
#include "vklog/log.h"
#include "vra.h"

namespace VraMgmt {
namespace {

// id is the number clients use. ta_session is the TA's own number, the first word of its answer to
// the open, and the two need not be equal.
struct Session {
    uint32_t id;
    vKvra *ta;  // two references
    uint32_t context;
    uint32_t ta_session;
};

// open_close_lock is the outer lock: an open takes contexts_lock and sessions_lock inside it, so
// neither of those may be held when it is taken.
struct Books {
    std::mutex contexts_lock;
    std::set<uint32_t> contexts;
    Id_source context_ids;
    std::mutex sessions_lock;
    std::list<Session> sessions;
    Id_source session_ids;
    // Held by an open for its whole run and by a close.
    std::mutex open_close_lock;
};

Books &books()
{
    static auto *b = new Books;  // lives as long as the program
    return *b;
}

bool context_exists(uint32_t id)
{
    std::lock_guard g(books().contexts_lock);
    return books().contexts.count(id) != 0;
}

Outcome from_tee(uint32_t result)
{
    return {result, TEE_ORIGIN_TEE};
}

}  // namespace

Outcome call_with_buffer(vKvra &ta, const uint32_t *words, unsigned n, uint32_t types,
                         Tee_param (&params)[buffer_params])
{
    if (ta.exited())
        return from_tee(TEE_ERROR_COMMUNICATION);
    Vra_control &c = *ta.control;
    std::lock_guard g(ta.buffer_lock);
    uint32_t semaphore = ta.shared ? c.semaphore() : 0;
    auto call = [&ta](plat::Msgtag tag, bool &timed_out) {
        return call_ta(
            ta.gate, tag, [&ta] { ta.task->terminate(); }, timed_out);
    };
    Ta_reply r =
        request_with_buffer(call, c.bytes(), semaphore, words, n, types, params, ta_call_timeout_ms());
    switch (r.kind) {
    case Ta_reply::Kind::no_room:
        vk_pf_log_err("Out of shared memory, available(%d), input size(%d)\n\n", static_cast<int>(r.room),
                      static_cast<int>(r.size));
        return from_tee(TEE_ERROR_SHORT_BUFFER);
    case Ta_reply::Kind::timed_out:  // taken for dead and ended: it answers nobody again
        return from_tee(TEE_ERROR_TARGET_DEAD);
    case Ta_reply::Kind::gone:
        return from_tee(TEE_ERROR_TARGET_DEAD);
    case Ta_reply::Kind::no_semaphore:
    case Ta_reply::Kind::tee_result:  // a TA does not answer for the TEE
    case Ta_reply::Kind::failed:
        return from_tee(TEE_ERROR_COMMUNICATION);
    case Ta_reply::Kind::answered:
        break;
    }
    // Checked before the TA's result is looked at, so that output outside the buffer turns even a
    // success into a communication error.
    if (r.back.outside) {
        vk_pf_log_err("TA output outside its buffer\n\n");
        return from_tee(TEE_ERROR_COMMUNICATION);
    }
    // A larger output passes only with the TA's own short-buffer result. Example: 64 bytes for a
    // caller's 16 with TEE_SUCCESS becomes TEE_ERROR_SHORT_BUFFER with the TEE as origin.
    if (r.back.larger && r.ta_result != TEE_ERROR_SHORT_BUFFER) {
        vk_pf_log_err("This should not happen, it might be a bug in TA. src size(%d), dst size(%d)\n",
                      static_cast<int>(r.back.larger_size), static_cast<int>(r.back.caller_size));
        return from_tee(TEE_ERROR_SHORT_BUFFER);
    }
    return {r.ta_result, TEE_ORIGIN_TRUSTED_APP, r.word0};
}

Outcome open_on_ta(vKvra &ta, const TEE_Identity &client, uint32_t types, Tee_param (&params)[buffer_params])
{
    if (ta.manifest().ta_type != VraLoader::ta_type_session)
        return from_tee(TEE_SUCCESS);
    const auto request = open_request(client);
    Outcome o = call_with_buffer(ta, request.data(), request.size(), types, params);
    if (o.result != TEE_SUCCESS)
        vk_pf_log_err("VRA OpenSession returns %x\n\n", o.result);
    return o;
}

void close_on_ta(vKvra &ta, uint32_t ta_session)
{
    if (ta.manifest().ta_type != VraLoader::ta_type_session || ta.exited())
        return;
    uint32_t *mr = plat::utcb().mr;
    mr[0] = TA_CMD_CLOSE_SESSION;
    mr[1] = ta_session;
    bool timed_out;
    call_ta(
        ta.gate, plat::Msgtag(0, 2), [&ta] { ta.task->terminate(); }, timed_out);
}

namespace {

// Unlinks the first session that matches, in one hold of the lock: of two
// that ask for one session, one gets it.
std::optional<Session> take_session(const std::function<bool(const Session &)> &match)
{
    std::lock_guard g(books().sessions_lock);
    auto it = std::find_if(books().sessions.begin(), books().sessions.end(), match);
    if (it == books().sessions.end())
        return std::nullopt;
    Session s = *it;
    books().sessions.erase(it);
    return s;
}

// Tells the TA, releases the session's references and frees the record.
void close_ta_session(const Session &s)
{
    // Waits for an open in progress. The releases come after the TA has been told, as the second
    // may drop the last reference and delete the TA object.
    std::lock_guard g(books().open_close_lock);
    close_on_ta(*s.ta, s.ta_session);
    release_vra(s.ta);
    release_vra(s.ta);
}

}  // namespace

uint32_t TEE_InitializeContext(uint32_t *context)
{
    std::lock_guard g(books().contexts_lock);
    // The lambda runs with contexts_lock held and so reads the set directly; context_exists would
    // lock the same mutex again.
    uint32_t id = books().context_ids.next([](uint32_t i) { return books().contexts.count(i) != 0; });
    books().contexts.insert(id);
    *context = id;
    return 0;
}

void TEE_FinalizeContext(uint32_t context)
{
    if (!context_exists(context))
        return;
    // Takes the sessions one by one, so that sessions_lock is free during each call to a TA. The
    // context is erased last, so its id is not given out again while these sessions close.
    while (auto s = take_session([&](const Session &x) { return x.context == context; }))
        close_ta_session(*s);
    std::lock_guard g(books().contexts_lock);
    books().contexts.erase(context);
}

uint32_t TEE_OpenSession(uint32_t context, const Open_record &open, uint32_t types,
                         Tee_param (&params)[buffer_params], uint32_t *session, uint32_t *origin)
{
    Outcome o = from_tee(TEE_ERROR_BAD_PARAMETERS);
    vKvra *ta = nullptr;
    {
        std::lock_guard g(books().open_close_lock);
        if (context_exists(context))
            ta = load_vra(open.ta);
        if (context_exists(context) && !ta) {
            vk_pf_log_err("failed (%x) to create VRA\n\n", TEE_ERROR_ITEM_NOT_FOUND);
            o = from_tee(TEE_ERROR_ITEM_NOT_FOUND);
        }
        if (ta)
            o = open_on_ta(*ta, {open.login, open.client}, types, params);
        if (ta && o.result == TEE_SUCCESS) {
            // The reference from load_vra belongs to this call, and the session takes two more. A
            // newly loaded TA without keep_loaded goes from 1 to 3 here and to 2 at the end; when
            // the open fails it goes from 1 to 0 and is stopped.
            take_vra(ta);
            take_vra(ta);
            std::lock_guard s(books().sessions_lock);
            uint32_t id = books().session_ids.next([](uint32_t i) {
                return std::any_of(books().sessions.begin(), books().sessions.end(),
                                   [i](const Session &x) { return x.id == i; });
            });
            books().sessions.push_back({id, ta, context, o.word0});
            *session = id;
        }
        if (origin)
            *origin = o.origin;
    }
    // Comes after open_close_lock is dropped, because this release may stop the TA and wait for
    // its exit.
    if (ta)
        release_vra(ta);
    return o.result;
}

uint32_t TEE_InvokeCommand(uint32_t session, uint32_t command, uint32_t types,
                           Tee_param (&params)[buffer_params], uint32_t *origin)
{
    vKvra *ta = nullptr;
    uint32_t ta_session = 0;
    {
        std::lock_guard g(books().sessions_lock);
        for (const Session &s : books().sessions)
            if (s.id == session) {
                ta = s.ta;
                ta_session = s.ta_session;
                // The reference is taken with sessions_lock still held. A close must unlink the
                // record under that lock before it releases, so the TA object cannot be deleted
                // between this lookup and the call.
                take_vra(ta);
                break;
            }
    }
    Outcome o = from_tee(TEE_ERROR_BAD_PARAMETERS);
    if (ta) {
        const uint32_t request[invoke_request_words] = {TA_CMD_INVOKE_COMMAND, ta_session, command};
        o = call_with_buffer(*ta, request, invoke_request_words, types, params);
        release_vra(ta);
    }
    if (origin)
        *origin = o.origin;
    return o.result;
}

void TEE_CloseSession(uint32_t session)
{
    // A second close of the same id finds no record, so the TA is told once and the references are
    // released once.
    if (auto s = take_session([&](const Session &x) { return x.id == session; }))
        close_ta_session(*s);
}

size_t session_count()
{
    std::lock_guard g(books().sessions_lock);
    return books().sessions.size();
}

}  // namespace VraMgmt
