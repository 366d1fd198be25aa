// The log key wrapped for the normal world: encrypted under the RSA key of
// the certificate "rom/log.crt", whose private key only the log reader has.
#pragma once

#include "key_table.h"

namespace kernite {

// Encrypts t.log_key into t.log_key_blob and sets t.log_key_wrapped. Every
// failure is logged and leaves the blob as it was.
void encrypt_key_with_public_key(Seckey_table &t);

}  // namespace kernite
