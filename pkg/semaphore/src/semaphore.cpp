/*
 * Each call writes its request into the message registers, makes an IPC call to "TZ_sem" and reads
 * the reply from the same registers. Signal, wait and delete go through id_request, while creation
 * packs a name and gets back two words, the id and the result. Waiting is done on this side by
 * asking, sleeping and asking again.
 */
#include "vksem/semaphore.h"

#include <cstdio>
#include <cstring>

#include "platform/env.h"
#include "platform/ipc.h"

namespace {

enum Opcode : uint32_t { op_create = 1, op_signal = 2, op_wait = 3, op_delete = 4 };

// The opcode, a, b and the name's length in bytes.
constexpr uint32_t create_header_words = 4;
constexpr unsigned long poll_interval_ms = 10;

plat::Cap service_cap()
{
    return plat::env().get_cap("TZ_sem");
}

// The service may answer with these same values, so only the return value of id_request tells the
// cases apart.
constexpr int not_sent = -1;
constexpr int failed = -2;

// Sends words {opcode, id[, count]}. true with the service's reply word 0 in
// *answer; false with not_sent (no capability) or failed in *answer.
bool id_request(uint32_t opcode, unsigned long id, const int *count, int *answer)
{
    const plat::Cap service = service_cap();
    if (!service.is_valid()) {
        *answer = not_sent;
        return false;
    }
    // The reply overwrites the request here, so each poll writes its words anew.
    uint32_t *mr = plat::utcb().mr;
    mr[0] = opcode;
    mr[1] = static_cast<uint32_t>(id);
    unsigned words = 2;
    if (count != nullptr)
        mr[words++] = static_cast<uint32_t>(*count);
    if (plat::ipc_failed(plat::call(service, plat::Msgtag(0, words)))) {
        *answer = failed;
        return false;
    }
    *answer = static_cast<int>(mr[0]);
    return true;
}

}  // namespace

// *id is stored whenever the IPC succeeds, even if the service's result is not 0; on -1 and -2 it
// is left as it was.
extern "C" int vk_cre_sem(uint32_t *id, uint32_t a, uint32_t b, const char *name)
{
    if (id == nullptr || name == nullptr)
        return not_sent;
    // Without the final NUL. A message has 63 words, so the limit is 63 * 4 - 16 = 236 bytes.
    const size_t n = strlen(name);
    // A name that does not fit one request is refused: sending none would make
    // every long name the same semaphore.
    if (n > plat::Msgtag::max_words * 4 - create_header_words * 4)
        return not_sent;
    const plat::Cap service = service_cap();
    if (!service.is_valid())
        return not_sent;
    uint32_t *mr = plat::utcb().mr;
    mr[0] = op_create;
    mr[1] = a;
    mr[2] = b;
    mr[3] = static_cast<uint32_t>(n);
    // Rounds up: 6 bytes take 2 words, an empty name none.
    const unsigned name_words = static_cast<unsigned>((n + 3) / 4);
    for (unsigned w = 0; w < name_words; ++w) {
        uint32_t word = 0;
        // The first byte goes lowest and the last word is padded with zeros, so "fs" becomes
        // 0x7366. The cast to uint8_t stops bytes from 0x80 up from being sign-extended.
        for (unsigned k = 0; k < 4 && w * 4 + k < n; ++k)
            word |= uint32_t{static_cast<uint8_t>(name[w * 4 + k])} << (8 * k);
        mr[create_header_words + w] = word;
    }
    if (plat::ipc_failed(plat::call(service, plat::Msgtag(0, create_header_words + name_words))))
        return failed;
    *id = mr[0];
    return static_cast<int>(mr[1]);
}

int vk_sig_sem(unsigned long id, int count)
{
    int answer = 0;
    id_request(op_signal, id, &count, &answer);
    return answer;
}

int vk_del_sem(unsigned long id)
{
    int answer = 0;
    id_request(op_delete, id, nullptr, &answer);
    return answer;
}

int vk_wai_sem(unsigned long id, int count, unsigned long timeout)
{
    const bool limited = timeout < vk_sem_forever;
    // A timeout of 25 gives 2 attempts, and one below 10 still gives 1.
    unsigned long attempts = timeout / poll_interval_ms;
    if (attempts == 0)
        attempts = 1;
    for (unsigned long attempt = 1;; ++attempt) {
        int r = 0;
        if (!id_request(op_wait, id, &count, &r)) {
            if (r == failed)
                std::printf("vk_wai_sem ==> call ios.call failed!\n");
            return r;
        }
        if (r == 0 || r == 3)
            return r;
        // Checked before the sleep, so two attempts sleep only once.
        if (limited && attempt >= attempts)
            return vk_sem_timed_out;
        plat::sleep(plat::Timeout::ms(poll_interval_ms));
    }
}
