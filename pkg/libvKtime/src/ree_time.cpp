/*
 * Fetches the time in one IPC call whose message registers serve both ways: the mode goes out in
 * mr[0], and the reply puts seconds and microseconds in mr[0] and mr[1].
 */
#include "platform/env.h"
#include "platform/ipc.h"
#include "vklog/log.h"
#include "vktime/vktime.h"

extern "C" int _GetREETime(uint32_t *out, uint32_t mode)
{
    const plat::Cap service = plat::env().get_cap("TZ_reetime");
    if (!service.is_valid()) {
        vk_pf_log_err("can't get TZ_reetime capability! \n");
        return -1;
    }
    uint32_t *mr = plat::utcb().mr;
    mr[0] = mode;
    const plat::Msgtag reply = plat::call(service, plat::Msgtag(0, 1));
    // Only a complete answer counts: label 0 with both time words.
    if (plat::ipc_failed(reply) || reply.words() < 2) {
        vk_pf_log_err("ipc call failed! \n");
        return -1;
    }
    const uint32_t seconds = mr[0];
    const uint32_t microseconds = mr[1];
    vk_pf_log_msg(VK_LOG_DEBUG, "tv_sec : %x   tv_usec : %x \n", seconds, microseconds);
    // Reached only after a complete reply, so a failed call leaves the caller's words as they
    // were. 123456 microseconds are stored as 123.
    if (out != nullptr) {
        out[0] = seconds;
        out[1] = microseconds / 1000;
    }
    return 0;
}

extern "C" int GetREETime(uint32_t *out)
{
    return _GetREETime(out, 1);
}

extern "C" int GetREETimeAlt(uint32_t *out)
{
    return _GetREETime(out, 0);
}
