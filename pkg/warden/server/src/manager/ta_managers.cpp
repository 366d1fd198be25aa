/*
 * Turns a TA's kind into an image path and loads that file, and answers certificate questions from
 * the one store that get_cert_store() returns. The kind decides only the path, through kind(). The
 * two certificate methods never use it, so their answers are the same for each manager.
 */
#include "manager/ta_managers.h"

#include "cert/cert_rules.h"
#include "cert/cert_store.h"
#include "util/file_helpers.h"
#include "vklog/log.h"

int Sec_ta_mgr_base::query_ta_content(const Tee_uuid &uuid, const char *name, Cap_ref *image)
{
    char path[ta_path_size];
    if (image == nullptr || !ta_image_path(kind(), uuid, name, path))
        return -1;
    plat::Cap ds = plat::invalid_cap;
    if (read_vfs_file_ds(path, &ds) != FILE_OK) {
        vk_pf_log_err("fail to read file %s\n\n", path);
        return -2;
    }
    // The image is changed only here, so after -1 or -2 it still holds what it held before the
    // call.
    image->reset(ds);
    return 0;
}

int Sec_ta_mgr_base::get_cert(const Tee_uuid &, const char *, const uint8_t *hash, uint32_t len,
                              Cert_entry *out)
{
    if (hash == nullptr || len == 0 || out == nullptr) {
        vk_pf_log_err("param error\n\n");
        return -1;
    }
    const Cert_store *store = get_cert_store();
    if (store == nullptr) {
        vk_pf_log_err("Get Cert Failed!\n\n");
        return -1;
    }
    return find_cert_by_hash(store, hash, len, out);
}

int Sec_ta_mgr_base::verify_cert(const uint8_t *der, uint32_t size)
{
    // Here 0 is the refusal, unlike in get_cert(), where it is success. A missing store gives the
    // same 0 as an untrusted issuer.
    if (der == nullptr || size == 0)
        return 0;
    const Cert_store *store = get_cert_store();
    if (store == nullptr) {
        vk_pf_log_err("Get Cert Failed!\n\n");
        return 0;
    }
    return verify_ca_signed(store, der, size);
}

std::unique_ptr<Sec_ta_mgr_base> make_ta_manager(Ta_kind kind)
{
    switch (kind) {
    case TA_LEGACY:
        return std::make_unique<Sec_legacy_ta_mgr>();
    case TA_SYSTEM:
        return std::make_unique<Sec_system_ta_mgr>();
    case TA_THIRD:
        return std::make_unique<Sec_third_ta_mgr>();
    default:
        return nullptr;
    }
}
