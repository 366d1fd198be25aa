// What the certificate store decides about a certificate beyond finding it:
// the hash rule (the restricted certificate), the cycle-time certificate's
// date check, and the CA check of a signing certificate.
#pragma once

#include <cstdint>

#include "cert/cert_store.h"

// 1 when hash is the restricted certificate's SHA-256 (length 32), else 0.
int is_restricted_digest(const Cert_store *store, const uint8_t *hash, uint32_t len);
// 1 when a certificate of that hash may sign, 0 when not: the restricted
// certificate only on an unfused device whose strategy allows the cycle-time
// certificate and whose cycle-time certificate is valid today.
int check_cert_hash(Cert_store *store, const uint8_t *hash, uint32_t len);
// 1 when the cycle-time certificate is present (loaded now if it is not) and
// valid today, else 0.
int verify_cycle_time_cert(Cert_store *store);
// The CA check of the TA managers: 1 when the certificate is authenticated
// by "rom/ca.cert" and is for code signing, else 0 (also without a CA).
int verify_ca_signed(const Cert_store *store, const uint8_t *der, uint32_t size);
