// One verification: the TA image mapped from its dataspace, the fields of
// its trailer, the certificate found for it, and the checks the pipeline
// runs in order. While the trailer is refused every check answers
// STEP_INVALID.
#pragma once

#include <cstdint>
#include <memory>

#include "cert/cert_entry.h"
#include "util/cap_ref.h"
#include "util/dataspace_helpers.h"
#include "verify/verify_codes.h"

class Sec_ta_mgr_base;

inline constexpr uint32_t tee_name_size = 40;  // 39 characters and a NUL

class Verify_info {
public:
    // A context over the image, or null when it cannot be made; a context
    // whose trailer was refused is made with valid() false.
    static std::unique_ptr<Verify_info> create(const Tee_uuid &uuid, const char *name, const Cap_ref &image,
                                               Sec_ta_mgr_base *manager);
    ~Verify_info();
    Verify_info(const Verify_info &) = delete;
    Verify_info &operator=(const Verify_info &) = delete;

    bool valid() const { return valid_; }
    // 0, or 1 for a null out.
    int get_uuid(Tee_uuid *out) const;
    // The name into tee_name_size bytes at out: 0, or 1 for a null out.
    int get_tee_name(char *out) const;

    int get_cert();
    // The TA's stored counter (0 without a record), or -1 when it cannot be read.
    int32_t get_stored_counter();
    int verify_imge_type();
    int verify_blacklist();
    int verify_whitelist();
    // 1 when the found certificate may sign this TA, else 0.
    int is_cert_valid();
    int verify_cert();
    int verify_signature();
    int verify_counter();
    // Installs a certificate instead of get_cert. 0; 1 for bad arguments or
    // a certificate installed already; -1 without memory; the digest's code.
    int set_cert(uint32_t kind, const uint8_t *der, uint32_t size);

    int32_t image_counter() const { return image_counter_; }
    int32_t stored_counter() const { return stored_counter_; }

private:
    Verify_info(const Tee_uuid &uuid, const char *name, const Cap_ref &image, Sec_ta_mgr_base *manager);
    void parse_trailer();

    bool valid_ = false;
    Cap_ref image_cap_;
    Region_holder region_;
    const uint8_t *image_ = nullptr;
    uint32_t image_size_ = 0;
    Tee_uuid uuid_{};
    char name_[tee_name_size] = {};
    int32_t stored_counter_ = -1;
    int32_t image_counter_ = -1;
    uint32_t protocol_ = 0;
    // Views into the mapped image.
    const uint8_t *type_hash_ = nullptr;
    const uint8_t *cert_hash_ = nullptr;
    const uint8_t *signature_ = nullptr;
    std::unique_ptr<Cert_entry> cert_;
    Sec_ta_mgr_base *manager_;
};

// The pipeline over a context: VERIFY_OK or the first failing check's code.
int verify_ta(Verify_info *info);
