// The TA managers, one per kind: each loads the image of its kind into a
// dataspace and answers the certificate questions of a verification. A
// manager is made for one query.
#pragma once

#include <cstdint>
#include <memory>

#include "cert/cert_entry.h"
#include "manager/ta_kind.h"
#include "util/cap_ref.h"

class Sec_ta_mgr_base {
public:
    virtual ~Sec_ta_mgr_base() = default;

    // The TA's image file into a new dataspace in *image. 0; -1 for no image
    // path (or a null image); -2 when the file cannot be read.
    int query_ta_content(const Tee_uuid &uuid, const char *name, Cap_ref *image);
    // A copy of the store's certificate with that SHA-256. 0 or negative.
    int get_cert(const Tee_uuid &uuid, const char *name, const uint8_t *hash, uint32_t len, Cert_entry *out);
    // 1 when the certificate's issuer is trusted, else 0.
    int verify_cert(const uint8_t *der, uint32_t size);

protected:
    virtual Ta_kind kind() const = 0;
};

class Sec_legacy_ta_mgr final : public Sec_ta_mgr_base {
    Ta_kind kind() const override { return TA_LEGACY; }
};
class Sec_system_ta_mgr final : public Sec_ta_mgr_base {
    Ta_kind kind() const override { return TA_SYSTEM; }
};
class Sec_third_ta_mgr final : public Sec_ta_mgr_base {
    Ta_kind kind() const override { return TA_THIRD; }
};

// The manager of an installed kind, or null.
std::unique_ptr<Sec_ta_mgr_base> make_ta_manager(Ta_kind kind);
