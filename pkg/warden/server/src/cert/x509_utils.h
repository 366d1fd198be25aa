// The security manager's X.509 utilities over the crypto library: parsing
// with an optional date check, the RSA key of a certificate, an image
// signature checked with a certificate's key, and chains authenticated
// against a root.
#pragma once

#include <cstdint>
#include <memory>

#include "crypto_helpers.h"
#include "vkcrypto/x509.h"

struct Cert_chain_free {
    void operator()(psX509Cert_t *cert) const { psX509FreeCert(cert); }
};
using Cert_chain = std::unique_ptr<psX509Cert_t, Cert_chain_free>;

// The date-check switch: while an instance lives, parse_cert_x509 with check
// set refuses a certificate whose validity does not include today.
class Cert_date_check {
public:
    Cert_date_check();
    ~Cert_date_check();
    Cert_date_check(const Cert_date_check &) = delete;
    Cert_date_check &operator=(const Cert_date_check &) = delete;
};

// The certificates in size DER bytes as a chain in *out (the caller frees it
// with psX509FreeCert). 0; -1 bad arguments; -2 parse failure; -3 refused by
// the date check (*out is null after -2 and -3).
int parse_cert_x509(psX509Cert_t **out, bool check, const uint8_t *der, uint32_t size);
// 0 when the certificate parses with the date check asked for, else the parse result.
int verify_cert(const uint8_t *der, uint32_t size);
// N and e of an RSA certificate as big-endian byte strings. 0 or -1.
int get_cert_pubkey(rsa_key_bytes *out, const psX509Cert_t *cert);
// 0 when sig is the RSASSA-PKCS1-v1_5 SHA-256 signature of data under the
// certificate's key; -1 for bad arguments, a certificate that does not parse
// or holds no RSA key; rsa_verify_data's code otherwise.
int verify_image(const uint8_t *cert, uint32_t cert_size, const void *data, uint32_t data_len,
                 const uint8_t *sig, uint32_t sig_len);

// The image chain authenticated link by link and its last certificate by one
// of the root certificates: every link must be fully authenticated (issuer
// name, signature, key identifiers, the issuer's CA right and key usage,
// validity dates), and no CA certificate's path length may be exceeded.
// verify_cert_chain also refuses an end-entity certificate whose extended key
// usage is critical and names neither TLS server nor TLS client use. 0 or -1.
int verify_cert_chain(const uint8_t *root, uint32_t root_size, const uint8_t *image, uint32_t image_size,
                      bool check);
// The same chain check for a TA signing certificate: its end-entity
// certificate must name code signing in its extended key usage and, when it
// has a key usage, allow digital signatures. 0 or -1.
int verify_signing_cert_chain(const uint8_t *root, uint32_t root_size, const uint8_t *image,
                              uint32_t image_size);
