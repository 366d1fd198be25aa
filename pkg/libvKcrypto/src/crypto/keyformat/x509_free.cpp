/*
 * Releases a chain of certificates linked through next, together with the buffers and nested
 * records each one owns.
 */
#include <cstdlib>

#include "vkcrypto/x509.h"

#include "crypto/keyformat/x509_extensions.h"
#include "crypto/keyformat/x509_fields.h"
#include "crypto/keyformat/x509_name.h"
#include "crypto/keyformat/x509_public_key.h"

// A null argument does nothing. Passing one certificate also frees those after it, so unlink any
// that must survive.
void psX509FreeCert(psX509Cert_t *cert)
{
    while (cert != nullptr) {
        // Read before the node is freed, because next lives inside it.
        psX509Cert_t *next = cert->next;
        std::free(cert->unparsedBin);
        std::free(cert->serialNumber);
        x509FreeDn(&cert->issuer);
        x509FreeDn(&cert->subject);
        std::free(cert->notBefore);
        std::free(cert->notAfter);
        x509FreePublicKey(&cert->publicKey);
        std::free(cert->signature);
        std::free(cert->uniqueUserId);
        std::free(cert->uniqueSubjectId);
        x509FreeExtensions(&cert->extensions);
        std::free(cert);
        cert = next;
    }
}
