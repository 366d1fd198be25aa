// The entropy source: random words from the secure monitor, one per call on a
// secure-monitor call object made for each request. A monitor that cannot
// deliver is reported as a failure; no other source is substituted.
#include "vkcrypto/core.h"

#include <mbedtls/entropy.h>

#include <climits>

#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/utcb.h"
#include "portico/smc_call_form.h"
#include "portico/smc_ids.h"
#include "vkbytes/byte_order.h"

namespace {

constexpr unsigned result_register = 4;

// One random word from the monitor through the call object.
bool monitor_random_word(plat::Cap object, uint32_t *word)
{
    if (plat::ipc_failed(
            portico::smc_invoke(object, portico::smc_flexpage_none, portico::smc_id::random_word, 0, 0)))
        return false;
    *word = plat::utcb().mr[result_register];
    return true;
}

// Fills out with little-endian random words; false when a call fails.
bool fill_from_monitor(plat::Cap object, unsigned char *out, unsigned len)
{
    for (unsigned done = 0; done < len; done += 4) {
        uint32_t word;
        if (!monitor_random_word(object, &word))
            return false;
        unsigned char bytes[4];
        vkbytes::store_le32(bytes, word);
        for (unsigned i = 0; i < 4 && done + i < len; ++i)
            out[done + i] = bytes[i];
        memset_s(bytes, sizeof bytes, 0, sizeof bytes);
    }
    return true;
}

}  // namespace

int32_t psGetEntropy(unsigned char *out, unsigned len, void * /*reserved*/)
{
    if (len == 0)
        return 0;
    if (!psAssert(out != NULL) || len > INT32_MAX)
        return PS_ARG_FAIL;
    const plat::Cap object = plat::cap_alloc();
    if (!object.is_valid())
        return PS_PLATFORM_FAIL;
    if (plat::ipc_failed(plat::factory_create_smc(plat::env().factory(), object))) {
        plat::cap_free(object);
        return PS_PLATFORM_FAIL;
    }
    const bool filled = fill_from_monitor(object, out, len);
    plat::cap_release(object);
    return filled ? static_cast<int32_t>(len) : PS_PLATFORM_FAIL;
}

int psHardwarePoll(void * /*data*/, unsigned char *out, size_t len, size_t *olen)
{
    *olen = 0;
    const unsigned want = len > INT32_MAX ? INT32_MAX : static_cast<unsigned>(len);
    const int32_t got = psGetEntropy(out, want, nullptr);
    if (got < 0)
        return MBEDTLS_ERR_ENTROPY_SOURCE_FAILED;
    *olen = static_cast<size_t>(got);
    return 0;
}
