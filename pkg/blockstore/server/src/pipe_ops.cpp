/*
 * Answers the pipe requests that move no RPMB blocks: partition facts, the buffer, paths, keys,
 * RPMB state, keymaster data and directory commands. A handler first makes its checks, then takes
 * what it needs from the partition entry or the shared Storage and writes one reply. Refusals
 * travel in the reply's status, so the IPC result is 0 either way.
 */
#include "pipe_ops.h"

#include <cstring>
#include <string>

#include "outside/libkey.h"
#include "storage.h"
#include "vfs_commands.h"
#include "vfs_path.h"
#include "vkcrypto/core.h"
#include "vklog/log.h"

namespace blockstore {
namespace {

constexpr int status_unset = -2;
constexpr std::string_view drm_common_prefix = "l2_drm_common";
constexpr const char *drm_common_path = "/system/wyx/drm";

// The node's level, when the request names the same one.
bool has_level(const partition_node *node, const Pipe_request &r, uint8_t lvl)
{
    // The null test comes first, so callers may pass node unchecked and dereference it once this
    // returned true. Node and request must both name lvl: a level::rpmb partition asked for with
    // level::vfs fails.
    return node != nullptr && node->entry->level == lvl && r.level() == lvl;
}

bool gets_root_of_trust(const partition_node &node)
{
    const std::string_view name = node.entry->name_view();
    return node.kind == node_kind::configured &&
           (name == keymaster_dir_name || name == keymaster_shared_name);
}

// A reply with u8 level, u8 n and n bytes (left out above reply_data_max).
int answer_data(plat::Msg_stream &ios, uint8_t op, int status, uint8_t lvl, const void *data, uint32_t n)
{
    const uint32_t shown = n > reply_data_max ? 0 : n;
    // The payload size includes the two bytes for level and n: 48 data bytes give a payload of 50
    // and a length byte of 55.
    put_pipe_reply(ios, 0, op, status, static_cast<uint8_t>(2 + n));
    ios.put_u8(lvl);
    ios.put_u8(static_cast<uint8_t>(n));
    ios.put_bytes(data, shown);
    return 0;
}

}  // namespace

int answer(plat::Msg_stream &ios, uint8_t op, int status)
{
    put_pipe_reply(ios, 0, op, status, 0);
    return 0;
}

int pipe_info(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios)
{
    if (node == nullptr) {
        // -2 means there are no partitions at all, -6 that there are some but none has this pipe.
        put_pipe_reply(ios, 0, pipe_op::info, s.nodes.empty() ? -2 : -6, 0);
        return 0;
    }
    if (!has_level(node, r, level::vfs) && !has_level(node, r, level::rpmb)) {
        log_err("priority level error.");
        return answer(ios, pipe_op::info, -2);
    }
    const partition_entry &e = *node->entry;
    // The fields below come to 14 bytes (1 + 4 + 1 + 4 + 4), which info_payload_size has to match,
    // as the header goes out before them.
    put_pipe_reply(ios, r.kind(), pipe_op::info, 0, info_payload_size);
    ios.put_u8(r.level());
    ios.put_le32(e.size);
    ios.put_u8(e.access);
    ios.put_le32(e.count);
    ios.put_le32(s.rpmb.max_wr_size);
    return 0;
}

int pipe_map_buffer(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios)
{
    if (node == nullptr || node->buffer == nullptr ||
        (!has_level(node, r, level::rpmb) && !has_level(node, r, level::vfs))) {
        log_err("open cap of priority level failed.");
        // A refusal starts with kind_buffer whatever kind was asked for; a node without a buffer
        // or at the wrong level gets -2.
        put_pipe_reply(ios, kind_buffer, pipe_op::map_buffer,
                       node ? status_unset : (s.nodes.empty() ? -2 : -6), 0);
        return 0;
    }
    put_pipe_reply(ios, r.kind(), pipe_op::map_buffer, 0, 0);
    if (r.kind() == kind_buffer)
        ios.put_cap(s.pipes.buffers[node->pipe_id], plat::rights::all);
    return 0;
}

int pipe_root_path(Storage &, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios)
{
    if (!has_level(node, r, level::vfs)) {
        log_err("current priority level is invalid.");
        return answer(ios, pipe_op::root_path, -2);
    }
    const std::string_view name = node->entry->name_view();
    // substr stops at the name's end, so a name shorter than the prefix just fails to match. Names
    // that begin with the prefix share the one DRM path.
    const std::string path = name.substr(0, drm_common_prefix.size()) == drm_common_prefix
                                 ? std::string(drm_common_path)
                                 : std::string(vfs_root) + std::string(name);
    return answer_data(ios, pipe_op::root_path, 0, level::vfs, path.data(),
                       static_cast<uint32_t>(path.size()));
}

int pipe_derive_key(Storage &, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios)
{
    if (!has_level(node, r, level::vfs)) {
        log_err("current priority level is invalid.");
        return answer(ios, pipe_op::derive_key, -2);
    }
    const uint8_t wanted = r.bytes[pipe_msg::off_operands];
    if (wanted > derived_key_max) {
        log_err("expect key size too long.expect size is %#x.", wanted);
        return answer(ios, pipe_op::derive_key, -2);
    }
    uint8_t key[derived_key_max];
    uint32_t len = sizeof key;
    const partition_entry &e = *node->entry;
    const int got = sst_derive_key(reinterpret_cast<const uint8_t *>(e.name),
                                   static_cast<uint32_t>(e.name_view().size()), key, &len);
    // A length above the buffer is refused even when the call reported success, since answer_data
    // would read past key; the status is then -2.
    if (got != 0 || len > sizeof key) {
        log_err("sst derive key failed, errno %#x.", static_cast<unsigned>(got));
        memset_s(key, sizeof key, 0, sizeof key);
        return answer(ios, pipe_op::derive_key, got != 0 ? got : -2);
    }
    answer_data(ios, pipe_op::derive_key, 0, level::vfs, key, len);
    // The key must not stay on the stack; memset_s is used because a plain memset of a buffer not
    // read again may be optimised away.
    memset_s(key, sizeof key, 0, sizeof key);
    return 0;
}

int pipe_rpmb_mode(Storage &s, partition_node *, const Pipe_request &, plat::Msg_stream &ios)
{
    // The status is -2 even though the payload holds the mode; a mode of 0x102 arrives as 0x02.
    put_pipe_reply(ios, 0, pipe_op::rpmb_mode, status_unset, 1);
    ios.put_u8(static_cast<uint8_t>(s.rpmb.rpmb_mode));
    return 0;
}

int pipe_key_status(Storage &s, partition_node *, const Pipe_request &, plat::Msg_stream &ios)
{
    // The key status takes the place of the reply status, so a non-zero value here is the state
    // itself, not a failed request.
    return answer(ios, pipe_op::key_status, s.rpmb.g_rpmb_key_status);
}

int pipe_root_of_trust(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios)
{
    // has_level must stay on the left: it rules out a null node before *node is evaluated.
    if (!has_level(node, r, level::vfs) || !gets_root_of_trust(*node)) {
        log_err("current priority level is invalid.");
        return answer(ios, pipe_op::root_of_trust, -1);
    }
    const uint8_t n = r.bytes[pipe_msg::off_operands];
    if (n > root_of_trust_size) {
        log_err("expect rot info too long,expect size %#x.", n);
        return answer(ios, pipe_op::root_of_trust, -1);
    }
    return answer_data(ios, pipe_op::root_of_trust, 0, level::vfs, s.monitor.rot_info, n);
}

int pipe_km4_data(Storage &s, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios)
{
    if (!s.monitor.km4_available) {
        log_err("not support keymaster 4.");
        return answer(ios, pipe_op::km4_data, -1);
    }
    if (!has_level(node, r, level::vfs) || !gets_root_of_trust(*node)) {
        log_err("current priority level is invalid.");
        return answer(ios, pipe_op::km4_data, -1);
    }
    const uint8_t n = r.bytes[pipe_msg::off_operands];
    // Unlike the root of trust, the size must match exactly; there is no partial answer.
    if (n != km4_data_size) {
        log_err("expect rot info too long,expect size %#x.", n);
        return answer(ios, pipe_op::km4_data, -1);
    }
    return answer_data(ios, pipe_op::km4_data, 0, level::vfs, s.monitor.km4_info, n);
}

int pipe_directory(Storage &, partition_node *node, const Pipe_request &r, plat::Msg_stream &ios)
{
    // The command is in the shared buffer, so a node without one is refused before do_vfs_work.
    if (!has_level(node, r, level::vfs) || node->buffer == nullptr) {
        log_err("priority level not matched %#x.", node ? node->entry->level : 0u);
        return answer(ios, pipe_op::directory, -2);
    }
    return answer(ios, pipe_op::directory, do_vfs_work(*node));
}

}  // namespace blockstore
