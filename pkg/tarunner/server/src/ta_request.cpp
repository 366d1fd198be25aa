/*
 * Packs a client's identity into message words and back, and carries out one request whose
 * parameters travel in a shared buffer. request_with_buffer takes the semaphore if there is one,
 * fills the buffer, makes the call and sorts the reply into one kind, copying results back only
 * for a plain answer. How the call is made is left to the Ta_call passed in, such as one from
 * timed_call.
 */
#include "tarunner/ta_request.h"

#include <algorithm>

#include "platform/ipc.h"
#include "tarunner/ta_channel.h"
#include "tarunner/tee_uuid.h"
#include "vkbytes/byte_order.h"
#include "vksem/semaphore.h"

namespace VraMgmt {

std::array<uint32_t, 1 + open_client_words> open_request(const TEE_Identity &client)
{
    uint8_t b[VraLoader::uuid_bytes];
    VraLoader::uuid_to_bytes(client.uuid, b);
    std::array<uint32_t, 1 + open_client_words> words{TA_CMD_OPEN_SESSION, client.login};
    // The UUID follows the command and the login as four little-endian words: bytes 0 to 3 go to
    // words[2], bytes 12 to 15 to words[5].
    for (unsigned i = 0; i < VraLoader::uuid_bytes / 4; ++i)
        words[2 + i] = vkbytes::load_le32(b + 4 * i);
    return words;
}

TEE_Identity open_request_client(const uint32_t (&client_words)[open_client_words])
{
    uint8_t b[VraLoader::uuid_bytes];
    // client_words starts at the login, without the command, so the UUID begins at index 1 here
    // and not at 2.
    for (unsigned i = 0; i < VraLoader::uuid_bytes / 4; ++i)
        vkbytes::store_le32(b + 4 * i, client_words[1 + i]);
    return {client_words[0], VraLoader::uuid_from_bytes(b)};
}

Ta_call timed_call(plat::Cap gate, uint32_t timeout_ms)
{
    return [gate, timeout_ms](plat::Msgtag tag, bool &timed_out) {
        plat::Timeout t = plat::Timeout::ms(timeout_ms);
        plat::Msgtag reply = plat::call(gate, tag, {t, t});
        unsigned e = plat::ipc_error(reply);
        timed_out = e == plat::ipc_err::snd_timeout || e == plat::ipc_err::rcv_timeout;
        return reply;
    };
}

Ta_reply request_with_buffer(const Ta_call &call, std::span<uint8_t> buffer, uint32_t semaphore,
                             const uint32_t *words, unsigned n, uint32_t types,
                             Buffer_param (&params)[buffer_params], uint32_t timeout_ms)
{
    using Kind = Ta_reply::Kind;
    Ta_reply r;
    // A failed wait returns before the buffer is touched and without a signal, as the semaphore is
    // not held. The later paths all reach the signal at the end.
    if (semaphore != semaphore_none && vk_wai_sem(semaphore, 1, timeout_ms) != 0) {
        r.kind = Kind::no_semaphore;
        return r;
    }
    if (!fill_buffer(buffer, types, params, r.room, r.size)) {
        r.kind = Kind::no_room;
    } else {
        uint32_t *mr = plat::utcb().mr;
        n = std::min(n, invoke_request_words);
        std::copy_n(words, n, mr);
        bool timed_out = false;
        plat::Msgtag reply = call(plat::Msgtag(0, n), timed_out);
        // A time-out from timed_call is an IPC error as well, so it has to be told apart before
        // the general failure.
        if (timed_out)
            r.kind = Kind::timed_out;
        else if (reply.has_error())
            r.kind = Kind::failed;
        else if (reply.label() == ta_gone)
            r.kind = Kind::gone;
        else if (reply.label() == tee_answer) {
            r.kind = Kind::tee_result;
            r.word0 = mr[0];
        } else if (reply.label() != 0)
            r.kind = Kind::failed;
        else {
            r.kind = Kind::answered;
            r.word0 = mr[0];
            r.back = read_buffer(buffer, types, params);
            r.ta_result = buffer_result(buffer);
        }
    }
    if (semaphore != semaphore_none)
        vk_sig_sem(semaphore, 1);
    return r;
}

}  // namespace VraMgmt
