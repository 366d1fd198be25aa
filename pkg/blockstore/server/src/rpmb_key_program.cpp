// Pipe operation 38: programming the RPMB authentication key. The key
// crosses the normal world in clear (the device standard has it so) and a
// device takes a key only once, so it is sent only to a device that is new:
// the boot stage reported no key and the device itself answers that it has
// none. A device that has the key answers 0 untouched.
#include <algorithm>
#include <array>

#include "binding_area.h"
#include "outside/libkey.h"
#include "pipe_ops.h"
#include "rpmb_emmc.h"
#include "rpmb_setup.h"
#include "storage.h"
#include "vkbytes/byte_order.h"
#include "vkcrypto/core.h"
#include "vklog/log.h"
#include "vkvfs/vfs.h"

namespace blockstore {
namespace {

constexpr int refused = -1;

// Sends the key in a programming frame: 0, or the call's or the answer's failure.
int send_key(Rpmb_state &s, const uint8_t *key)
{
    std::array<uint8_t, rpmb::frame_size> frame{};
    std::copy_n(key, rpmb_key_size, frame.begin() + rpmb::off_key_mac);
    vkbytes::store_be16(&frame[rpmb::off_type], rpmb::type_program_key);
    vfs_ioctl_arg arg{static_cast<uint32_t>(frame.size()), frame.data()};
    int r = ZEVO_VFS_ioctl(s.fd, rpmb::ioctl::program_key, &arg);
    if (r == 0)
        r = vkbytes::load_be16(&frame[rpmb::off_result]) & rpmb::result_code_mask;
    if (r != 0)
        log_err("[rpmb]set rpmb key failed,errno %#x.", static_cast<unsigned>(r));
    memset_s(frame.data(), frame.size(), 0, frame.size());
    return r;
}

int program(Storage &s)
{
    Rpmb_state &d = s.rpmb;
    uint8_t key[rpmb_key_size];
    if (sst_get_key(rpmb_key_id, key, sizeof key) != 0 ||
        std::all_of(key, key + sizeof key, [](uint8_t b) { return b == 0; })) {
        log_err("[rpmb]no rpmb key to program.");
        memset_s(key, sizeof key, 0, sizeof key);
        return refused;
    }
    std::copy_n(key, sizeof key, d.rpmb_ctl.key);
    memset_s(key, sizeof key, 0, sizeof key);
    if (open_rpmb_device(d) != 0) {
        log_err("[rpmb]open emmcrpmb0 node failed.");
        return refused;
    }
    if (const int r = send_key(d, d.rpmb_ctl.key); r != 0)
        return r;
    if (const int r = rpmb_read_counter(d); r != 0) {
        log_err("[rpmb]write counter failed,errno %#x.", static_cast<unsigned>(r));
        return r;
    }
    if (const int r = rpmb_read_max_write(d); r != 0) {
        log_err("[rpmb]reliable read and write size failed,errno %#x.", static_cast<unsigned>(r));
        return r;
    }
    log_msg(2, VK_LOG_DEBUG, "[RPMB] get rpmb max_wr_size success,size is %#x.\n", d.max_wr_size);
    d.rpmb_inited = 1;
    d.g_rpmb_key_status = key_status::matched;
    d.binding_status = sst_write_binding_info(s);
    if (d.binding_status == 0) {
        log_msg(2, VK_LOG_INFO, "set rpmb ok flag\n");
        set_rpmb_flag("ok");
    }
    log_msg(2, VK_LOG_INFO, "[rpmb]set rpmb key ok.\n");
    return 0;
}

}  // namespace

int pipe_program_key(Storage &s, partition_node *, const Pipe_request &, plat::Msg_stream &ios)
{
    Rpmb_state &d = s.rpmb;
    // The device's own answer first: a set-up that has not run yet runs now.
    if (const int r = init_rpmb_device(d); r == partition_not_ready || d.rpmb_inited) {
        if (d.rpmb_inited)
            log_msg(2, VK_LOG_INFO, "[rpmb]rpmb key has programmed.\n");
        return answer(ios, pipe_op::program_key, d.rpmb_inited ? 0 : r);
    }
    if (s.rpmb.rpmb_mode != 0 || d.preloader_key_status != key_status::not_programmed ||
        d.g_rpmb_key_status != key_status::not_programmed) {
        log_err("[rpmb]rpmb key programming refused, key status %d.", d.g_rpmb_key_status);
        return answer(ios, pipe_op::program_key, refused);
    }
    const int status = program(s);
    if (status != 0) {
        close_rpmb_device(d);
        log_err("[rpmb]rpmb request set key failed,errno %#x.", static_cast<unsigned>(status));
    }
    return answer(ios, pipe_op::program_key, status);
}

}  // namespace blockstore
