/*
 * Appends a trailer to a TA image and signs the two together. sign_image loads the key into a
 * Signing_key, copies the image, fills in the trailer's fields and signs last, because the
 * signature covers the bytes before it. In Signing_key, load must succeed before sign, since it
 * seeds the generator and parses the key. A failure returns no image and leaves a short reason in
 * error.
 */
#include "ta_sign/ta_signer.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/md5.h>
#include <mbedtls/pk.h>
#include <mbedtls/sha256.h>

#include "vkbytes/byte_order.h"

namespace ta_sign {
namespace {

// An RSA private key parsed from PEM or DER, with the generator its blinding draws on.
class Signing_key {
public:
    // Initialising the three contexts here lets the destructor free them even when load failed
    // halfway.
    Signing_key()
    {
        mbedtls_pk_init(&pk_);
        mbedtls_entropy_init(&entropy_);
        mbedtls_ctr_drbg_init(&drbg_);
    }
    ~Signing_key()
    {
        mbedtls_ctr_drbg_free(&drbg_);
        mbedtls_entropy_free(&entropy_);
        mbedtls_pk_free(&pk_);
    }
    // The contexts own heap memory, which a copy would free a second time.
    Signing_key(const Signing_key &) = delete;
    Signing_key &operator=(const Signing_key &) = delete;

    bool load(const std::vector<uint8_t> &key, std::string &error)
    {
        static const char personal[] = "vk_ta_sign";
        if (mbedtls_ctr_drbg_seed(&drbg_, mbedtls_entropy_func, &entropy_,
                                  reinterpret_cast<const unsigned char *>(personal), sizeof personal) != 0) {
            error = "no random generator";
            return false;
        }
        // A PEM key is parsed with its terminating zero.
        std::vector<uint8_t> text(key);
        text.push_back(0);
        // The second attempt passes the exact length, for a DER key. No password is given, so an
        // encrypted key is refused.
        if (mbedtls_pk_parse_key(&pk_, text.data(), text.size(), nullptr, 0) != 0 &&
            mbedtls_pk_parse_key(&pk_, key.data(), key.size(), nullptr, 0) != 0) {
            error = "the key cannot be read";
            return false;
        }
        // mbedtls_pk_sign is given no buffer size, so this length check is what keeps the
        // signature within its field.
        if (mbedtls_pk_get_type(&pk_) != MBEDTLS_PK_RSA ||
            mbedtls_pk_get_len(&pk_) != ta_trailer::signature_size) {
            error = "the key is not an RSA-2048 key";
            return false;
        }
        return true;
    }

    bool sign(const uint8_t *data, size_t len, uint8_t *signature)
    {
        uint8_t hash[32];
        size_t sig_len = 0;
        return mbedtls_sha256_ret(data, len, hash, 0) == 0 &&
               mbedtls_pk_sign(&pk_, MBEDTLS_MD_SHA256, hash, sizeof hash, signature, &sig_len,
                               mbedtls_ctr_drbg_random, &drbg_) == 0 &&
               sig_len == ta_trailer::signature_size;
    }

private:
    mbedtls_pk_context pk_;
    mbedtls_entropy_context entropy_;
    mbedtls_ctr_drbg_context drbg_;
};

}  // namespace

std::optional<std::vector<uint8_t>> sign_image(const std::vector<uint8_t> &image,
                                               const std::vector<uint8_t> &key,
                                               const std::vector<uint8_t> &cert, const Options &options,
                                               std::string &error)
{
    if (cert.empty()) {
        error = "no certificate";
        return std::nullopt;
    }
    Signing_key signer;
    if (!signer.load(key, error))
        return std::nullopt;

    std::vector<uint8_t> out(image);
    const size_t at = out.size();
    // The added bytes start as zero, so gaps between fields have a fixed value. The pointer below
    // is taken after resize, which may move the data.
    out.resize(at + ta_trailer::size);
    uint8_t *t = out.data() + at;
    vkbytes::store_le32(t + ta_trailer::off_magic, ta_trailer::magic);
    vkbytes::store_le32(t + ta_trailer::off_counter, static_cast<uint32_t>(options.counter));
    char text[tee_uuid_text_size];
    tee_uuid_to_text(options.uuid, text);
    // The type hash is taken over the UUID's text, not its binary form.
    if (mbedtls_sha256_ret(cert.data(), cert.size(), t + ta_trailer::off_cert_hash, 0) != 0 ||
        mbedtls_md5_ret(reinterpret_cast<const unsigned char *>(text), tee_uuid_text_digits,
                        t + ta_trailer::off_type_hash) != 0) {
        error = "digest failed";
        return std::nullopt;
    }
    t[ta_trailer::off_protocol] = options.protocol;
    // For an image of 1000 bytes this signs 1000 + off_signature bytes; changing one of them
    // afterwards would invalidate the signature.
    if (!signer.sign(out.data(), at + ta_trailer::off_signature, t + ta_trailer::off_signature)) {
        error = "signing failed";
        return std::nullopt;
    }
    return out;
}

}  // namespace ta_sign
