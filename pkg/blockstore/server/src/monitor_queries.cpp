/*
 * Fetches root-of-trust data from the secure monitor, 16 bytes per call. smc_query makes one call
 * and copies its result words, and read_chunks repeats it to fill a buffer. read_root_of_trust
 * must run before read_km4_info, which tests and copies the data already in rot_info and then
 * fetches what follows it.
 */
#include "monitor_queries.h"

#include <cstring>

#include "platform/ipc.h"
#include "platform/utcb.h"
#include "portico/smc_call_form.h"
#include "portico/smc_ids.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"
#include "vkvfs/window.h"

namespace blockstore {
namespace {

constexpr unsigned first_result = 3;
constexpr uint32_t chunk_size = 16;

// Reads size bytes of chunks into out, one call per 16 bytes.
int read_chunks(plat::Cap object, uint8_t *out, uint32_t size)
{
    // The call carries no offset, so chunks are stored in the order the calls return them. 48
    // bytes take three calls, and a failure leaves the earlier chunks in out.
    for (uint32_t at = 0; at < size; at += chunk_size) {
        const Smc_result r = smc_query(object, portico::smc_id::root_of_trust);
        if (r.result < 0)
            return r.result;
        for (unsigned w = 0; w < 4; ++w)
            vkbytes::store_le32(out + at + 4 * w, r.words[w]);
    }
    return 0;
}

}  // namespace

Smc_result smc_query(plat::Cap object, uint32_t id)
{
    // The host's call object hands the results back in the message
    // registers, so the flexpage word names no buffer.
    const plat::Msgtag tag = portico::smc_invoke(object, portico::smc_flexpage_none, id, 0, 0);
    Smc_result r;
    r.result = plat::ipc_result(tag);
    // After an IPC error the message registers hold no reply, so the words stay zero.
    if (tag.has_error())
        return r;
    const uint32_t *mr = plat::utcb().mr;
    // The four result words are taken from message registers 3 to 6.
    for (unsigned i = 0; i < 4; ++i)
        r.words[i] = mr[first_result + i];
    return r;
}

int read_root_of_trust(plat::Cap object, Monitor_info &info)
{
    const int r = read_chunks(object, info.rot_info, Monitor_info::rot_size);
    if (r < 0)
        log_err("send get root of trust aarch32 failed,errno %#x.", static_cast<unsigned>(r));
    return r;
}

void read_km4_info(plat::Cap object, Monitor_info &info)
{
    // The last root-of-trust word lies at offset 44; zero there means the extended data is not
    // requested.
    if (vkbytes::load_le32(info.rot_info + Monitor_info::rot_size - 4) == 0) {
        log_msg(2, VK_LOG_INFO, "os patch level is 0, not support km4.0\n");
        return;
    }
    std::memcpy(info.km4_info, info.rot_info, Monitor_info::rot_size);
    // The remaining 96 - 48 bytes take three more calls and land behind the copied part.
    const int r = read_chunks(object, info.km4_info + Monitor_info::rot_size,
                              Monitor_info::km4_size - Monitor_info::rot_size);
    if (r < 0) {
        log_err("send get root of trust aarch32 failed,errno %#x.", static_cast<unsigned>(r));
        log_err("get km 4 rot info failed");
        return;
    }
    // Set last, because a failed read leaves km4_info partly filled; readers must check this flag
    // first.
    info.km4_available = 1;
}

}  // namespace blockstore
