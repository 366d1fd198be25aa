#include "handle/verify_namespace.h"

#include <cstring>

#include "handle/vsd_protocol.h"
#include "manager/ta_query.h"
#include "vklog/log.h"

namespace {

// A string of the request into room bytes at out (then NUL-terminated): its
// length, or -1 when it reaches past the message or does not fit.
int take_string(plat::Msg_stream &ios, char *out, uint32_t room)
{
    const uint32_t len = ios.get_u32();
    const uint32_t received = ios.tag().words() * 4;
    if (ios.get_pos() > received || len > received - ios.get_pos() || len >= room)
        return -1;
    ios.get_bytes(out, len);
    out[len] = '\0';
    return static_cast<int>(len);
}

bool is_tee_name(const char *name, int len)
{
    return len >= 3 && std::strncmp(name, vsd::legacy_prefix, 3) == 0;
}

// The query of the request, or false for a malformed one.
bool read_query(plat::Msg_stream &ios, Ta_query &query)
{
    const int name_len = take_string(ios, query.name, sizeof query.name);
    if (name_len < 0) {
        vk_pf_log_err("name of the query refused\n");
        return false;
    }
    if (is_tee_name(query.name, name_len)) {
        vk_pf_log_msg(VK_LOG_INFO, "lookup ta: name '%s' (%d)\n", query.name, name_len);
        return true;
    }
    char text[tee_uuid_text_size + 1];
    const int text_len = take_string(ios, text, sizeof text);
    if (text_len < 0 || !tee_uuid_from_text(text, static_cast<size_t>(text_len), &query.uuid)) {
        vk_pf_log_err("uuid of the query refused\n");
        return false;
    }
    vk_pf_log_msg(VK_LOG_INFO, "lookup ta: '%s' (%d)\n", text, text_len);
    return true;
}

}  // namespace

int Verify_namespace::dispatch(uintptr_t, plat::Msg_stream &ios)
{
    if (ios.label() != vsd::protocol)
        return vsd::reply_bad_protocol;
    if (ios.get_u32() != vsd::op_query)
        return vsd::reply_bad_opcode;
    const std::lock_guard hold(lock_);
    // The reply that carried the last image has been sent by now.
    if (previous_reply_.is_valid()) {
        previous_reply_.reset();
        vk_pf_log_msg(VK_LOG_DEBUG, "free previous cap\n\n");
    }
    Ta_query query;
    if (!read_query(ios, query))
        return vsd::reply_bad_request;
    const int result = package_query_ta(query);
    if (result != 0) {
        vk_pf_log_err("ta load failed err:%d\n", result);
        return vsd::reply_refused;
    }
    vk_pf_log_msg(VK_LOG_DEBUG, "Load ta passed!\n");
    ios.put_cap(query.image.get(), plat::rights::rw);
    previous_reply_ = std::move(query.image);
    return 0;
}
