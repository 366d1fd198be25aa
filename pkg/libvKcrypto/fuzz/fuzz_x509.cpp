// The certificate reader on the input, with both keep flags, and the
// authentication of whatever chain it made against itself.
#include <cstddef>
#include <cstdint>

#include "vkcrypto/x509.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > INT32_MAX)
        return 0;
    psX509Cert_t *chain = nullptr;
    const int32_t rc = psX509ParseCert(nullptr, data, static_cast<uint32_t>(size), &chain,
                                       PS_X509_KEEP_DER | PS_X509_KEEP_DN);
    if (rc > 0) {
        if (static_cast<size_t>(rc) > size)
            __builtin_trap();
        psX509Cert_t *found = nullptr;
        psX509AuthenticateCert(nullptr, chain, nullptr, &found, nullptr, nullptr);
    }
    psX509FreeCert(chain);
    return 0;
}
