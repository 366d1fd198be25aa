/*
 * Converts a manifest element between its bytes and a ta_manifest, with each number little-endian
 * at a fixed offset, so that neither the host's byte order nor struct padding matters; the values
 * themselves are not checked.
 */
#include "tarunner/ta_manifest.h"

#include <cstring>

#include "tarunner/tee_uuid.h"
#include "vkbytes/byte_order.h"

namespace VraLoader {
namespace {

// Field offsets of the 72-byte element.
namespace at {
// Bytes 8 to 11 and 16 to 23 belong to no field here: decoding passes over them and encoding
// leaves them zero.
constexpr size_t type = 0, length = 4, ta_type = 12, driver_id = 24, uuid = 28, ta_flags = 44,
                 ipc_buf_size = 48, rpmb_size = 52, log_tag = 56;
}

}  // namespace

ta_manifest decode_manifest(const Manifest_bytes &b)
{
    using vkbytes::load_le32;
    ta_manifest m;
    m.type = load_le32(&b[at::type]);
    m.length = load_le32(&b[at::length]);
    m.ta_type = load_le32(&b[at::ta_type]);
    m.driver_id = load_le32(&b[at::driver_id]);
    m.uuid = uuid_from_bytes(&b[at::uuid]);
    m.ta_flags = load_le32(&b[at::ta_flags]);
    m.ipc_buf_size = load_le32(&b[at::ipc_buf_size]);
    m.rpmb_size = load_le32(&b[at::rpmb_size]);
    std::memcpy(m.log_tag, &b[at::log_tag], log_tag_size);
    return m;
}

Manifest_bytes encode_manifest(const ta_manifest &m)
{
    using vkbytes::store_le32;
    Manifest_bytes b{};
    store_le32(&b[at::type], m.type);
    store_le32(&b[at::length], m.length);
    store_le32(&b[at::ta_type], m.ta_type);
    store_le32(&b[at::driver_id], m.driver_id);
    uuid_to_bytes(m.uuid, &b[at::uuid]);
    store_le32(&b[at::ta_flags], m.ta_flags);
    store_le32(&b[at::ipc_buf_size], m.ipc_buf_size);
    store_le32(&b[at::rpmb_size], m.rpmb_size);
    std::memcpy(&b[at::log_tag], m.log_tag, log_tag_size);
    return b;
}

std::string_view log_tag_of(const ta_manifest &m)
{
    // A tag that fills all its bytes has no terminator, hence strnlen. The view points into m,
    // which must outlive it.
    return std::string_view(m.log_tag, strnlen(m.log_tag, log_tag_size));
}

}  // namespace VraLoader
