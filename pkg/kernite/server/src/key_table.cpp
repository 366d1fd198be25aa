#include "key_table.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <cstring>

#include "builtin_public_key.h"
#include "key_errors.h"
#include "log_key_wrap.h"
#include "platform/task_ops.h"
#include "vkbytes/byte_order.h"
#include "vklog/log.h"
#include "vkmem/mm.h"

namespace kernite {
namespace {

constexpr uint32_t map_flags = 5;
constexpr uint64_t boot_state_flags = 0xC0;

struct Label {
    const char *text;
    uint32_t len;
};
constexpr Label master_label{"pqzHub", 6};
constexpr Label master_name{"kol_52", 6};
// The first six bytes of the seven-byte label "kol_mup".
constexpr Label log_label{"kol_mup", 6};
constexpr std::array<Label, slot_key_count> slot_labels{{{"kol_53", 6},
                                                         {"kol_54", 6},
                                                         {"kol_55", 6},
                                                         {"kol_56", 6},
                                                         {"kol_57", 6},
                                                         {"kol_58", 6},
                                                         {"kol_59", 6},
                                                         {"kol_5A", 6},
                                                         {"kol_5B", 6},
                                                         {"kol_5C", 6},
                                                         {"kol_5D", 6},
                                                         {"kol_5E", 6},
                                                         {"kol_5F", 6},
                                                         {"kol_60", 6},
                                                         {"kol_61", 6}}};
constexpr Label slot_x_label{"kol_RV", 6};
constexpr std::array<uint8_t, 4> exponent_word{0x01, 0x00, 0x01, 0x00};

void derive(const Key32 &key, const Label &l, Key32 &out)
{
    derive_key_with_label(key.data(), key.size(), reinterpret_cast<const uint8_t *>(l.text), l.len,
                          out.data(), out.size());
}

void derive_keys(Seckey_table &t)
{
    derive_key_with_label(t.keys.root_key.data(), t.keys.root_key_len,
                          reinterpret_cast<const uint8_t *>(master_label.text), master_label.len,
                          t.master.data(), t.master.size());
    for (unsigned i = 0; i < slot_key_count; ++i)
        derive(t.master, slot_labels[i], t.slot[i]);
    derive(t.master, slot_x_label, t.slot_x);
    derive(t.master, log_label, t.log_key);
}

void take_key_block(Seckey_table &t, const uint8_t *page, const Key_block &k)
{
    vk_pf_log_msg(VK_LOG_DEBUG, "chip_hw_code is %x\n", vkbytes::load_le32(page + boot_off::chip_hw_code));
    t.keys = k;
    vk_pf_log_msg(VK_LOG_INFO, "psn size=%d\n", static_cast<int>(k.psn_len));
    vk_pf_log_msg(VK_LOG_DEBUG, "psn[0]=%d, psn[1]=%d, psn[2]=%d, psn[3]=%d\n", k.psn[0], k.psn[1], k.psn[2],
                  k.psn[3]);
    derive_keys(t);
    t.boot_state.fill(0);
    if ((vkbytes::load_le64(page + boot_off::boot_flags) & boot_state_flags) == boot_state_flags)
        std::fill_n(t.boot_state.begin(), 4, 0x80);
    t.modulus = builtin_modulus();
    t.exponent_word = exponent_word;
}

}  // namespace

Seckey_table &key_table()
{
    static Seckey_table t;
    return t;
}

uint32_t Seckey_table::chip_hw_code() const
{
    return vkbytes::load_le32(boot_param + (boot_off::chip_hw_code - boot_off::param_block));
}

const uint8_t *Seckey_table::device_data() const
{
    return boot_param + (boot_off::device_data - boot_off::param_block);
}

int init_key_table(Seckey_table &t, uint64_t page_pa, uint32_t size)
{
    std::fputs("init log file\n", stdout);
    if (t.ready()) {
        log_err("the key table is built already; init refused\n");
        return refused;
    }
    if (size < boot_page_size) {
        log_err("boot page of %u bytes refused\n", size);
        return refused;
    }
    void *va = nullptr;
    if (const int r = vk_pf_mm_map(page_pa, size, map_flags, &va); r != 0) {
        log_err("call vk_pf_mm_map failed !! r=%d\n", r);
        return refused;
    }
    const auto *page = static_cast<const uint8_t *>(va);
    Page_check c = read_key_block(page);
    if (!c.keys) {
        if (c.fault == Page_fault::param_magic)
            log_err("wrong boot param magic number !! magic=%d\n", static_cast<int>(c.value));
        else if (c.fault == Page_fault::key_magic)
            log_err("wrong key magic number !! magic=%d\n", static_cast<int>(c.value));
        else
            log_err("key block field lengths beyond their fields\n");
        vk_pf_mm_unmap(va);
        return refused;
    }
    take_key_block(t, page, *c.keys);
    ::explicit_bzero(&*c.keys, sizeof *c.keys);
    t.boot_param = page + boot_off::param_block;
    encrypt_key_with_public_key(t);
    plat::task_set_log_key(t.log_key.data(), t.log_key.size());
    ::explicit_bzero(t.log_key.data(), t.log_key.size());
    t.init_flag.store(1, std::memory_order_release);
    return 0;
}

bool names_master_key(const uint8_t *name, uint32_t n)
{
    return n == master_name.len && std::memcmp(name, master_name.text, n) == 0;
}

void derive_named_key(const Seckey_table &t, const uint8_t *name, uint32_t n, Key32 &out)
{
    if (names_master_key(name, n))
        out = t.master;
    else
        derive_key_with_label(t.master.data(), t.master.size(), name, n, out.data(), out.size());
}

uint32_t copy_key(const Seckey_table &t, uint32_t id, uint8_t *out)
{
    auto put = [out](const uint8_t *key, uint32_t len) {
        std::copy_n(key, len, out);
        return len;
    };
    if (id >= key_id::slot_first && id < key_id::slot_first + 8)
        return put(t.slot[id - key_id::slot_first].data(), derived_key_size);
    if (id >= key_id::slot_second && id < key_id::slot_second + 7)
        return put(t.slot[8 + id - key_id::slot_second].data(), derived_key_size);
    switch (id) {
    case key_id::rpmb:
        return put(t.keys.rpmb_key.data(), t.keys.rpmb_key.size());
    case key_id::master:
        return put(t.master.data(), t.master.size());
    case key_id::field_b:
        return put(t.keys.field_b.data(), t.keys.field_b_len);
    case key_id::modulus:
        return put(t.modulus.data(), t.modulus.size());
    case key_id::exponent:
        return put(t.exponent_word.data(), t.exponent_word.size());
    case key_id::boot_state:
        return put(t.boot_state.data(), t.boot_state.size());
    case key_id::chip_hw_code: {
        const uint32_t code = t.chip_hw_code();
        const uint8_t le[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                               static_cast<uint8_t>(code >> 16), static_cast<uint8_t>(code >> 24)};
        return put(le, sizeof le);
    }
    case key_id::slot_x:
        return put(t.slot_x.data(), t.slot_x.size());
    default:
        return 0;
    }
}

}  // namespace kernite
