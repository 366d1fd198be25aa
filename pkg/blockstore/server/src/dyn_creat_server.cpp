/*
 * Answers requests to make or remove a TA's partitions on a separate thread.
 * start_sst_dynamic_create_partition launches the thread, which registers one server object and
 * serves requests until the storage's stopping flag is set. Each request is decoded in dispatch
 * under the storage lock and handed to make_ta_partitions or remove_ta_partitions.
 */
#include "dyn_creat_server.h"

#include <mutex>

#include "blockstore/pipe_protocol.h"
#include "platform/error_codes.h"
#include "storage.h"
#include "ta_partitions.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

// How often the thread looks whether the program is ending.
constexpr auto stop_poll = plat::Timeout::ms(20);
constexpr uint32_t gate_rights = plat::rights::rws;

void SST_Create_Partition_thread(Storage &s)
{
    plat::Registry registry;
    SST_Create_Partition_Server server(s);
    if (!registry.register_obj(&server, "sst_dyn_creat").is_valid()) {
        log_err("couldn't register sst dyn creat service.");
        return;
    }
    // The timeout brings the loop back to read stopping even when no request arrives.
    while (!s.stopping)
        registry.serve_one(stop_poll);
    // The server object lives on this thread's stack, so it leaves the registry before the
    // function returns.
    registry.unregister_obj(&server);
}

}  // namespace

int SST_Create_Partition_Server::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    std::lock_guard g(storage_.lock);
    const uint32_t op = ios.get_u32();
    Ta_uuid uuid;
    // The words are stored little-endian: 0x11223344 becomes the bytes 44 33 22 11.
    for (unsigned w = 0; w < 4; ++w)
        vkbytes::store_le32(uuid.bytes + 4 * w, ios.get_u32());
    const uint32_t size = ios.get_u32();
    const uint8_t *u = uuid.bytes;
    log_msg(2, VK_LOG_DEBUG, "--->opcode=%#x, requested_rpmb_size=%#x, uuid=%x-%x-%x-%x%x%x%x%x%x%x%x.\n", op,
            size, vkbytes::load_le32(u), u[4] | u[5] << 8, u[6] | u[7] << 8, u[8], u[9], u[10], u[11], u[12],
            u[13], u[14], u[15]);
    switch (op) {
    case dyn_op::make: {
        Ta_partitions made;
        if (const int r = make_ta_partitions(storage_, uuid, size, made); r != 0)
            return r;
        ios.put_cap(made.dir->gate, gate_rights);
        // Without an RPMB partition the reply carries the directory gate alone.
        if (made.rpmb != nullptr)
            ios.put_cap(made.rpmb->gate, gate_rights);
        return 0;
    }
    case dyn_op::remove:
        remove_ta_partitions(storage_, uuid);
        return 0;
    default:
        return plat::err::unsupported;
    }
}

void start_sst_dynamic_create_partition(Storage &s)
{
    try {
        // The thread holds a reference to s, so s must outlive it.
        s.dyn_thread = std::thread(SST_Create_Partition_thread, std::ref(s));
    } catch (const std::system_error &) {
        log_err("create thread failed.");
    }
}

}  // namespace blockstore
