/*
 * Brings the RPMB device from the mode and key status recorded at start-up to a usable state.
 * select_rpmb_mode must run first, since it picks the block functions and decides which set-up
 * init_rpmb_device takes. The eMMC path loads the key, opens the node, reads the counter and the
 * write size, and then probes the key with one authenticated read. Its outcome goes into
 * g_rpmb_key_status and the "rpmb.flag" property, while rpmb_inited is set only for a matching
 * key.
 */
#include "rpmb_setup.h"

#include "outside/libkey.h"
#include "rpmb_emmc.h"
#include "rpmb_virtual.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"

namespace blockstore {
namespace {

constexpr int rdwr = 2;

}  // namespace

void set_rpmb_flag(const char *value)
{
    ZEVO_VFS_setprop("rpmb.flag", value);
}

// May be called repeatedly: fd is -1 afterwards, so a second call does not close a descriptor
// number that may since have been given out again.
void close_rpmb_device(Rpmb_state &s)
{
    if (s.fd >= 0)
        ZEVO_VFS_close(s.fd);
    s.fd = -1;
}

int open_rpmb_device(Rpmb_state &s)
{
    close_rpmb_device(s);  // a set-up that did not finish left it open
    s.fd = ZEVO_VFS_open(rpmb::device_node, rdwr, 0);
    if (s.fd < 0) {
        log_msg(2, VK_LOG_INFO, "[rpmb-e]open rpmb0 node failed,try another node emmcrpmb0.\n");
        s.fd = ZEVO_VFS_open(rpmb::device_node_alt, rdwr, 0);
    }
    if (s.fd < 0) {
        log_err("[rpmb-e]open emmcrpmb0 node failed.");
        // Brings whatever negative value the open returned down to the one value that means
        // closed.
        s.fd = -1;
        return -1;
    }
    return 0;
}

namespace {

// A return of 0 alone does not mean ready: with no key programmed it is also 0, but rpmb_inited
// stays 0. Callers that need the device must look at rpmb_inited.
int init_emmc(Rpmb_state &s)
{
    // The key has to be in the control block before the first request, because answers are checked
    // against it.
    if (const int r = sst_get_key(rpmb_key_id, s.rpmb_ctl.key, sizeof s.rpmb_ctl.key); r != 0) {
        log_err("[rpmb-e]get rpmb key failed,errno %#x.", static_cast<unsigned>(r));
        return -1;
    }
    if (open_rpmb_device(s) != 0)
        return -1;
    if (const int r = rpmb_read_counter(s); r != 0) {
        log_err("[rpmb-e]get rpmb write counter failed,errno %#x.", static_cast<unsigned>(r));
        close_rpmb_device(s);
        // A new device may fail here for want of a key. That case is told apart by the status
        // stored earlier, and it returns 1 instead of -1 so that pipe_program_key can go on to
        // program the key.
        if (s.g_rpmb_key_status != key_status::not_programmed)
            return -1;
        log_msg(2, VK_LOG_DEBUG, "[rpmb-e]get rpmb counter: g_rpmb_key_status is %#x.\n",
                s.g_rpmb_key_status);
        set_rpmb_flag("no");
        return key_status::not_programmed;
    }
    log_msg(2, VK_LOG_DEBUG, "[rpmb-e]get rpmb write counter is %#x.\n", s.rpmb_ctl.write_counter);
    if (const int r = rpmb_read_max_write(s); r != 0) {
        log_err("[rpmb-e]get max rpmb ioctl block size failed,errno %#x.", static_cast<unsigned>(r));
        close_rpmb_device(s);
        return -1;
    }
    log_msg(2, VK_LOG_DEBUG, "[rpmb-e] get rpmb max wr size is %#x.\n", s.max_wr_size);
    s.g_rpmb_key_status = rpmb_get_key_status(s);
    log_msg(2, VK_LOG_DEBUG, "[rpmb-e] g_rpmb_key_status = %d\n\n", s.g_rpmb_key_status);
    switch (s.g_rpmb_key_status) {
    case key_status::not_programmed:
        log_msg(2, VK_LOG_INFO, "[rpmb-e]rpmb key not programmed.\n");
        set_rpmb_flag("no");
        // The descriptor stays open; the next open_rpmb_device closes it before opening again.
        return 0;
    case key_status::not_matching:
        log_msg(2, VK_LOG_INFO, "[rpmb-e]rpmb key programmed.\n");
        log_msg(2, VK_LOG_INFO, "[rpmb-e]rpmb key not matched.\n");
        set_rpmb_flag("failure");
        return key_status::not_matching;
    case key_status::matched:
        set_rpmb_flag("ok");
        log_msg(2, VK_LOG_INFO, "[rpmb-e]rpmb key programmed.\n");
        log_msg(2, VK_LOG_INFO, "[rpmb-e]rpmb key matched.\n");
        // Set on this path alone, after the counter, write size and key have been confirmed; later
        // calls of init_rpmb_device then return at once.
        s.rpmb_inited = 1;
        return 0;
    default:
        set_rpmb_flag("unknown");
        log_err("[rpmb-e]unknown rpmb key status,status code %#x.",
                static_cast<unsigned>(s.g_rpmb_key_status));
        return s.g_rpmb_key_status;
    }
}

}  // namespace

void select_rpmb_mode(Rpmb_state &s, uint32_t mode)
{
    s.rpmb_mode = mode;
    s.write = mode != 0 ? rpmb_req_vfs_write : rpmb_write_retry;
    s.read = mode != 0 ? rpmb_req_vfs_read : rpmb_req_read_multi_block;
}

int init_rpmb_device(Rpmb_state &s)
{
    // Makes set-up run on demand: while it has not succeeded, each call tries it again from the
    // beginning.
    if (s.rpmb_inited)
        return 0;
    return s.rpmb_mode != 0 ? init_virtual_rpmb(s) : init_emmc(s);
}

// Judges the key by reading block 0, since an answer passes only with a MAC made by the same key.
// The block's content is not used.
int rpmb_get_key_status(Rpmb_state &s)
{
    // The virtual file carries no MAC, so there is no key that could fail to match.
    if (s.rpmb_mode != 0)
        return key_status::matched;
    uint8_t block[rpmb::block_size];
    const int r = rpmb_req_read_multi_block(s, 0, sizeof block, block);
    log_msg(2, VK_LOG_DEBUG, " rpmb_get_key_status ret = %d\n\n", r);
    switch (r) {
    case 0:
        return key_status::matched;
    case rpmb::result_auth_failure:
        return key_status::not_matching;
    case rpmb::result_key_not_programmed:
        if (s.g_rpmb_key_status != key_status::matched)
            return key_status::not_programmed;
        // The boot stage saw a key that the device now denies: neither
        // matched nor open to programming.
        log_msg(2, VK_LOG_INFO, "rpmb key status not matched between proloader and kernel.\n");
        return key_status::not_matching;
    // Other failures, such as a failed call, say nothing about the key and must not be taken for a
    // missing one.
    default:
        return key_status::unknown;
    }
}

}  // namespace blockstore
