/*
 * Brings the storage server up in a fixed order and stops at the first step that reports a
 * failure. It parses the partition table, binds a gate for each partition that needs one, starts
 * dynamic partition creation, asks the monitor for its data and finally sends a message to the
 * reeagent. The results collect in Storage. The RPMB device is not opened here: only its mode and
 * the boot stage's key status are recorded, for init_rpmb_device to use later.
 */
#include "startup.h"

#include <memory>

#include "dyn_creat_server.h"
#include "outside/reeagent.h"
#include "outside/sst_partition_file.h"
#include "platform/cap_alloc.h"
#include "platform/env.h"
#include "platform/factory.h"
#include "platform/ipc.h"
#include "platform/kernel_page.h"
#include "platform/task_ops.h"
#include "portico/smc_ids.h"
#include "rpmb_setup.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

constexpr const char *version = "V1.0.0.11";
// Chooses between two log texts below and has no other effect here.
constexpr uint32_t masked_log_bit = 1u << 29;
constexpr uint32_t preloader_not_programmed = 1;

// The binding area and the TA pool are in the table but get no gate, node or slot from this
// function's caller, so a missing gate for them does not stop start-up.
bool served_by_a_gate(const partition_entry &e)
{
    return e.name_view() != binding_area_name && e.name_view() != ta_pool_name;
}

// One index ties together the table entry, the admin server and the slot, so a skipped partition
// leaves its number unused: if entry 2 is skipped, entry 3 still gets slot 3. A failure returns at
// once and leaves the partitions bound before it in place.
int bind_partition_gates(Storage &s, plat::Registry &registry)
{
    for (uint32_t i = 0; i < s.table.count; ++i) {
        partition_entry &e = s.table.entries[i];
        if (!served_by_a_gate(e))
            continue;
        auto node = std::make_unique<partition_node>();
        admin_server &obj = s.admin_servers[i];
        const plat::Cap gate = plat::env().get_cap(e.name_view());
        if (!gate.is_valid() || !registry.register_obj(&obj, gate).is_valid()) {
            log_err("register my service failed, \t\t\t\t\tthere is no sst_server %#x in the caps table.", i);
            return -2;
        }
        // The node points into s.table, so the entries must not move while nodes exist.
        node->entry = &e;
        node->admin_label = obj.label();
        node->gate = gate;
        node->slot = i;
        // The list gets the raw pointer before the move below; afterwards node.get() would be
        // null. s.configured owns the node, so it must keep it as long as the list refers to it.
        s.nodes.insert_head(node.get());
        s.configured.push_back(std::move(node));
        svr_slot_set(s.slots, i);
    }
    return 0;
}

// The monitor's answers: root of trust, KM4 data, RPMB mode and the boot
// stage's view of the RPMB key. 0 or the code start-up ends with.
int query_monitor(Storage &s)
{
    const plat::Cap object = plat::cap_alloc();
    const plat::Msgtag made = plat::factory_create_smc(plat::env().factory(), object);
    // Success is judged by the capability itself; the tag's label serves only for the log.
    if (!plat::task_cap_valid(object)) {
        log_err("capability is invalidate,value is %#x", static_cast<unsigned>(made.label()));
        return -1;
    }
    if (read_root_of_trust(object, s.monitor) < 0)
        return -13;
    read_km4_info(object, s.monitor);

    const Smc_result mode = smc_query(object, portico::smc_id::rpmb_mode);
    // The words are used only after a result of 0; another result becomes the start-up code
    // unchanged.
    if (mode.result != 0) {
        log_err("send get rpmb flag failed,errno %#x.", static_cast<unsigned>(mode.result));
        return mode.result;
    }
    // Word 0 selects the block functions: 0 for eMMC, another value for the virtual file.
    select_rpmb_mode(s.rpmb, mode.words[0]);
    log_msg(2, VK_LOG_INFO,
            mode.words[0] != 0 ? "rpmb mode is virtual rpmb.\n" : "rpmb mode is emmc rpmb.\n");
    log_msg(2, VK_LOG_INFO, "Quarnelsys TEE_OS_SFS_V0.1\n");
    log_msg(2, VK_LOG_INFO,
            (plat::kernel_log_word() & masked_log_bit) != 0
                ? "Quarnelsys preloader Supprot log encrypto.\n"
                : "Quarnelsys preloader not Supprot log encrypto.\n");
    log_msg(2, VK_LOG_INFO, "tee set rpmb key feature is open.\n");
    // Only the value 1 counts as a new device. Another value is recorded as programmed, and
    // pipe_program_key then refuses to send a key.
    if (mode.words[1] == preloader_not_programmed) {
        log_msg(2, VK_LOG_INFO, "rpmb key status in preloader is not programmed.\n");
        // Both fields start equal but serve different ends: set-up replaces g_rpmb_key_status with
        // what it finds, while preloader_key_status keeps the boot stage's word for the check
        // before programming.
        s.rpmb.g_rpmb_key_status = key_status::not_programmed;
        s.rpmb.preloader_key_status = key_status::not_programmed;
    } else {
        log_msg(2, VK_LOG_INFO, "rpmb key status in preloader is programmed.\n");
        s.rpmb.g_rpmb_key_status = key_status::matched;
        s.rpmb.preloader_key_status = key_status::matched;
    }
    return 0;
}

}  // namespace

int start_storage_server(Storage &s, plat::Registry &registry)
{
    log_msg(2, VK_LOG_INFO, "sst driver %s.\n", version);
    parse_partition_file(s.table);
    // An empty table is the sign of a failed parse. The code -2 is shared with a failed gate
    // binding, so the log tells the two apart.
    if (s.table.count == 0) {
        log_err("sst server parse partition info file failed.");
        return -2;
    }
    log_msg(2, VK_LOG_INFO, "current partition for %s.\n", outside::partition_file_name);
    s.serving_thread = plat::this_thread_cap();
    if (const int r = bind_partition_gates(s, registry); r != 0)
        return r;
    start_sst_dynamic_create_partition(s);
    s.common_key = key_state{};
    if (const int r = query_monitor(s); r != 0)
        return r;
    // Sent last, so the reeagent gets no message from here if an earlier step has ended start-up.
    if (const int r = send_msg_2_reeagent(1, 0); r != 0) {
        log_err("sst server send message to reeagent failed.errno %#x.", static_cast<unsigned>(r));
        return r;
    }
    log_msg(2, VK_LOG_DEBUG, "start sst server loop.\n");
    return 0;
}

}  // namespace blockstore
