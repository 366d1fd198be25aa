#include "verify/verify_info.h"

#include <cstring>
#include <new>

#include "cert/cert_rules.h"
#include "cert/cert_store.h"
#include "cert/x509_utils.h"
#include "crypto_helpers.h"
#include "manager/system_tas.h"
#include "manager/ta_managers.h"
#include "platform/runtime_error.h"
#include "store/ta_info_store.h"
#include "vklog/log.h"
#include "vkbytes/byte_order.h"
#include "warden/ta_trailer.h"

namespace {

constexpr uint32_t md5_size = 16;

bool is_signing_kind(uint32_t kind)
{
    return kind >= 1 && kind <= CERT_INSTALLED;
}

}  // namespace

std::unique_ptr<Verify_info> Verify_info::create(const Tee_uuid &uuid, const char *name, const Cap_ref &image,
                                                 Sec_ta_mgr_base *manager)
{
    try {
        return std::unique_ptr<Verify_info>(new Verify_info(uuid, name, image, manager));
    } catch (const plat::Runtime_error &e) {
        vk_pf_log_msg(VK_LOG_ERROR, "L4 Runtime error: %s\n", e.printed().c_str());
    } catch (...) {
        vk_pf_log_msg(VK_LOG_ERROR, "Unknown Exception\n");
    }
    return nullptr;
}

Verify_info::Verify_info(const Tee_uuid &uuid, const char *name, const Cap_ref &image,
                         Sec_ta_mgr_base *manager)
    : image_cap_(image), uuid_(uuid), manager_(manager)
{
    if (name != nullptr)
        std::strncpy(name_, name, sizeof name_ - 1);
    parse_trailer();
}

Verify_info::~Verify_info() = default;

void Verify_info::parse_trailer()
{
    plat::Cap ds = image_cap_.get();
    void *va = nullptr;
    uint32_t size = 0;
    if (attach_dataspace(&ds, &va, &size, &region_) != 0) {
        vk_pf_log_err_at("Verify_info", "TA content is invalid .\n");
        return;
    }
    image_ = static_cast<const uint8_t *>(va);
    image_size_ = size;
    if (size <= ta_trailer::size) {
        vk_pf_log_err_at("Verify_info", "TA content length is invalid .\n");
        return;
    }
    const uint8_t *t = image_ + size - ta_trailer::size;
    if (vkbytes::load_le32(t + ta_trailer::off_magic) != ta_trailer::magic) {
        vk_pf_log_err_at("Verify_info", "TA format does not support, please check the signature.\n");
        return;
    }
    image_counter_ = static_cast<int32_t>(vkbytes::load_le32(t + ta_trailer::off_counter));
    cert_hash_ = t + ta_trailer::off_cert_hash;
    type_hash_ = t + ta_trailer::off_type_hash;
    protocol_ = t[ta_trailer::off_protocol];
    if (protocol_ > ta_trailer::protocol_max) {
        vk_pf_log_err_at("Verify_info",
                         "verify protocol is not support, Please check the version of the signature tool.\n");
        return;
    }
    signature_ = t + ta_trailer::off_signature;
    valid_ = true;
}

int Verify_info::get_uuid(Tee_uuid *out) const
{
    if (out == nullptr)
        return 1;
    *out = uuid_;
    return 0;
}

int Verify_info::get_tee_name(char *out) const
{
    if (out == nullptr)
        return 1;
    if (name_[0] != '\0')
        std::memcpy(out, name_, sizeof name_);
    return 0;
}

int Verify_info::get_cert()
{
    if (!valid_) {
        vk_pf_log_err("TA content is invalid .\n");
        return STEP_INVALID;
    }
    if (cert_)
        return STEP_OK;
    cert_.reset(new (std::nothrow) Cert_entry);
    if (!cert_) {
        vk_pf_log_err("Not enough memory.\n");
        return STEP_NO_MEMORY;
    }
    if (manager_->get_cert(uuid_, name_, cert_hash_, ta_trailer::cert_hash_size, cert_.get()) != 0) {
        vk_pf_log_err("Query Image Cert Not Exist !\n");
        return STEP_NO_CERT;
    }
    return STEP_OK;
}

int32_t Verify_info::get_stored_counter()
{
    int32_t stored = -1;
    stored_counter_ = read_ta_counter(*get_store_state(), uuid_, &stored) == 0 ? stored : -1;
    return stored_counter_;
}

int Verify_info::verify_imge_type()
{
    if (!valid_)
        return STEP_INVALID;
    if (protocol_ != ta_trailer::protocol_uuid) {
        // The name protocol's hash is not over the UUID: it does not bind the
        // image to the TA asked for.
        vk_pf_log_err("is not support verify protocol '%x'\n", protocol_);
        return STEP_PROTOCOL;
    }
    char text[tee_uuid_text_size];
    tee_uuid_to_text(uuid_, text);
    uint8_t digest[md5_size];
    uint32_t len = sizeof digest;
    if (vk_digest(VK_DIGEST_MD5, text, tee_uuid_text_digits, digest, &len) != 0)
        return STEP_DIGEST;
    return std::memcmp(digest, type_hash_, ta_trailer::type_hash_size) == 0 ? STEP_OK : STEP_TYPE_HASH;
}

int Verify_info::verify_blacklist()
{
    if (!valid_)
        return STEP_INVALID;
    if (protocol_ == ta_trailer::protocol_name) {
        uint8_t digest[64];
        uint32_t len = sizeof digest;
        const char *agent = agent_ta().name;
        if (vk_digest(VK_DIGEST_MD5, agent, static_cast<uint32_t>(std::strlen(agent)), digest, &len) != 0)
            return STEP_DIGEST;
        return len == ta_trailer::type_hash_size && std::memcmp(digest, type_hash_, len) == 0 ? STEP_LISTED
                                                                                              : STEP_OK;
    }
    if (protocol_ == ta_trailer::protocol_uuid)
        return uuid_ == agent_ta().uuid ? STEP_LISTED : STEP_OK;
    vk_pf_log_err("is not support verify protocol '%x'\n", protocol_);
    return STEP_OK;
}

int Verify_info::verify_whitelist()
{
    if (!valid_)
        return STEP_INVALID;
    if (protocol_ != ta_trailer::protocol_uuid) {
        vk_pf_log_err("is not support verify protocol '%x'\n", protocol_);
        return STEP_NOT_LISTED;
    }
    return uuid_ == agent_ta().uuid || uuid_ == keymaster_ta().uuid ? STEP_OK : STEP_NOT_LISTED;
}

int Verify_info::is_cert_valid()
{
    if (!valid_)
        return 1;
    Cert_store *store = get_cert_store();
    if (store == nullptr) {
        vk_pf_log_err("Get Cert Failed!\n");
        return 0;
    }
    if (!check_cert_hash(store, cert_hash_, ta_trailer::cert_hash_size))
        return 0;
    if (cert_ && cert_->kind == CERT_PER_TA && !(cert_->bound_uuid == uuid_)) {
        // A per-TA certificate signs its own TA only.
        char bound[tee_uuid_text_size], asked[tee_uuid_text_size];
        tee_uuid_to_text(cert_->bound_uuid, bound);
        tee_uuid_to_text(uuid_, asked);
        vk_pf_log_err("the certificate of TA %s does not sign TA %s\n", bound, asked);
        return 0;
    }
    return 1;
}

int Verify_info::verify_cert()
{
    if (!valid_)
        return STEP_INVALID;
    const bool trusted =
        cert_ && manager_->verify_cert(cert_->der.data(), static_cast<uint32_t>(cert_->der.size())) != 0;
    if (!trusted) {
        vk_pf_log_err("Verify Cert Signature Failed !\n");
        return STEP_UNTRUSTED;
    }
    return STEP_OK;
}

int Verify_info::verify_signature()
{
    if (!valid_)
        return STEP_INVALID;
    if (!cert_)
        return STEP_NO_CERT;
    if (!is_signing_kind(cert_->kind))
        return STEP_CERT_KIND;
    const int err =
        verify_image(cert_->der.data(), static_cast<uint32_t>(cert_->der.size()), image_,
                     image_size_ - ta_trailer::signature_size, signature_, ta_trailer::signature_size);
    return err == 0 ? STEP_OK : STEP_SIGNATURE;
}

int Verify_info::verify_counter()
{
    if (!valid_)
        return STEP_INVALID;
    if (image_counter_ == ta_trailer::no_counter) {
        vk_pf_log_err("VERIFY COUNTER Failed, image counter is not existed!\n");
        return STEP_NO_IMAGE_COUNTER;
    }
    if (stored_counter_ == -1) {
        vk_pf_log_err("VERIFY COUNTER Failed, storage counter is not existed!\n");
        return STEP_NO_STORED_COUNTER;
    }
    if (image_counter_ < stored_counter_) {
        vk_pf_log_err("VERIFY COUNTER Failed: image(%d) < storage(%d) !!!\n", image_counter_,
                      stored_counter_);
        return STEP_COUNTER;
    }
    vk_pf_log_msg(VK_LOG_DEBUG, "VERIFY Counter Passed, image(%d) >= storage(%d)!!!\n", image_counter_,
                  stored_counter_);
    if (image_counter_ > stored_counter_) {
        vk_pf_log_msg(VK_LOG_DEBUG, "Update counter value from (%d) to (%d)\n", stored_counter_,
                      image_counter_);
        // A raise that RPMB did not confirm fails the check: the normal world
        // carries the writes and could drop them to keep the counter low.
        if (write_ta_counter(*get_store_state(), uuid_, image_counter_) != 0) {
            vk_pf_log_err("UPDATE COUNTER Failed\n");
            return STEP_COUNTER;
        }
        stored_counter_ = image_counter_;
    }
    vk_pf_log_msg(VK_LOG_INFO, "VERIFY Counter Passed!\n");
    return STEP_OK;
}

int Verify_info::set_cert(uint32_t kind, const uint8_t *der, uint32_t size)
{
    if (kind > CERT_CA || der == nullptr || size == 0)
        return 1;
    if (cert_) {
        vk_pf_log_err("The certificate has been initialized and cannot be set.\n");
        return 1;
    }
    auto entry = std::unique_ptr<Cert_entry>(new (std::nothrow) Cert_entry);
    if (!entry) {
        vk_pf_log_err("Not enough memory.\n");
        return -1;
    }
    try {
        entry->der.assign(der, der + size);
    } catch (const std::bad_alloc &) {
        vk_pf_log_err("Not enough memory.\n");
        return -1;
    }
    uint32_t len = sizeof entry->hash;
    if (const int err = vk_digest(VK_DIGEST_SHA256, der, size, entry->hash, &len); err != 0) {
        vk_pf_log_err("Calculate hash failed !\n");
        return err;
    }
    entry->kind = CERT_INSTALLED;
    entry->hash_len = len;
    cert_ = std::move(entry);
    return 0;
}
