// Signs a TA image: appends the trailer (magic, image counter, SHA-256 of the
// signing certificate, MD5 of the TA's UUID text, protocol) and the RSA-2048
// PKCS#1 v1.5 SHA-256 signature of every byte before the signature.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tee_uuid.h"
#include "warden/ta_trailer.h"

namespace ta_sign {

struct Options {
    Tee_uuid uuid{};
    int32_t counter = 0;
    // The protocol byte as written; the type hash is always over the UUID text.
    uint8_t protocol = ta_trailer::protocol_uuid;
};

// The signed image, or none with error set. key: an RSA-2048 private key
// (PEM or DER); cert: the signing certificate's DER bytes.
std::optional<std::vector<uint8_t>> sign_image(const std::vector<uint8_t> &image,
                                               const std::vector<uint8_t> &key,
                                               const std::vector<uint8_t> &cert, const Options &options,
                                               std::string &error);

}  // namespace ta_sign
