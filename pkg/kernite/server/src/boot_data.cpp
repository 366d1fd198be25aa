/*
 * Turns a boot page into either a Key_block or a reason for refusing it. read_key_block takes a
 * snapshot and check_copy judges it, filling keys only after every check has passed. Callers must
 * look at keys first, since fault reads param_magic even on success. The working copies are wiped,
 * but the returned result still holds the keys.
 */
#include "boot_data.h"
#include "vkbytes/byte_order.h"

#include <algorithm>
#include <cstring>

namespace kernite {

namespace {

Page_check check_copy(const uint8_t *p)
{
    Page_check c;
    const uint32_t param_magic = vkbytes::load_le32(p + boot_off::param_block);
    if (param_magic != boot_magic) {
        c.fault = Page_fault::param_magic;
        c.value = param_magic;
        return c;
    }
    Key_block k;
    k.magic = vkbytes::load_le32(p + boot_off::key_block);
    if (k.magic != param_magic) {
        c.fault = Page_fault::key_magic;
        c.value = k.magic;
        return c;
    }
    k.word = vkbytes::load_le32(p + boot_off::key_word);
    k.field_b_len = vkbytes::load_le32(p + boot_off::field_b_len);
    k.root_key_len = vkbytes::load_le32(p + boot_off::root_key_len);
    k.psn_len = vkbytes::load_le32(p + boot_off::psn_len);
    // These lengths bound the copies below: a root_key_len of 16 passes, 17 is refused. psn_len
    // needs no check, as a length of 20 still copies only 12 bytes.
    if (k.root_key_len > k.root_key.size() || k.field_b_len > k.field_b.size()) {
        c.fault = Page_fault::lengths;
        return c;
    }
    std::copy_n(p + boot_off::rpmb_key, k.rpmb_key.size(), k.rpmb_key.begin());
    std::copy_n(p + boot_off::root_key, k.root_key_len, k.root_key.begin());
    std::copy_n(p + boot_off::field_b, k.field_b_len, k.field_b.begin());
    std::copy_n(p + boot_off::psn, k.psn_kept_len(), k.psn.begin());
    c.keys = k;
    ::explicit_bzero(&k, sizeof k);
    return c;
}

}  // namespace

Page_check read_key_block(const uint8_t *page)
{
    // One private copy: whatever else can write the page, the checks and the
    // use see the same bytes.
    std::array<uint8_t, boot_page_size> copy;
    std::memcpy(copy.data(), page, copy.size());
    Page_check c = check_copy(copy.data());
    ::explicit_bzero(copy.data(), copy.size());
    return c;
}

}  // namespace kernite
