/*
 * Checks that certificates are issued by one another: one against a given issuer, or a chain
 * linked through next, whose last certificate is checked against itself. psX509AuthenticateCert
 * walks the links, and authenticateLink tests CA right, names, signature, key usage and key
 * identifiers in that order. The first failure ends the walk and is recorded in that certificate's
 * authStatus. A link can also succeed with a status other than kAuthenticated, so callers have to
 * read authStatus as well as the return value.
 */
#include <cstring>

#include "vkcrypto/core.h"
#include "vkcrypto/x509.h"

#include "crypto/keyformat/x509_date.h"
#include "crypto/keyformat/x509_signature.h"

namespace {

constexpr int32_t kAuthenticated = 1;
// Key usage is required of issuers certified after March 2002.
constexpr psX509Date kKeyUsageRequiredAfter = {2002, 3, 31};

// SubjectHasNone means that the issuer has a key identifier but the subject does not name one.
enum class KeyIdMatch { Equal, SubjectHasNone, Different };

// The recorded status and the returned code are separate because they can differ, as for signature
// errors.
int32_t refuse(psX509Cert_t *sc, int32_t status, int32_t rc)
{
    sc->authStatus = status;
    return rc;
}

bool grantsCaRight(const psX509Cert_t *ic)
{
    return ic->version <= 1 || ic->extensions.bc.cA != 0;
}

// 0 when the issuer may sign certificates, -37 when its key usage forbids
// it, -31 when its notBefore date cannot be read.
int32_t checkIssuerKeyUsage(const psX509Cert_t *ic)
{
    const uint32_t usage = ic->extensions.keyUsage;
    if (usage & PS_KEY_USAGE_KEY_CERT_SIGN)
        return PS_SUCCESS;
    // Some usage is stated, but not certificate signing. Zero, handled below, counts as no key
    // usage at all.
    if (usage != 0)
        return PS_CERT_AUTH_FAIL_EXTENSION;
    psX509Date notBefore{};
    if (x509ParseDate(ic->notBeforeTimeType, ic->notBefore, &notBefore) != PS_SUCCESS)
        return PS_PARSE_FAIL;
    // An issuer valid from 31 March 2002 still passes without key usage; one valid from 1 April
    // 2002 does not.
    return x509CompareDates(notBefore, kKeyUsageRequiredAfter) > 0 ? PS_CERT_AUTH_FAIL_EXTENSION : PS_SUCCESS;
}

KeyIdMatch matchKeyIds(const psX509Cert_t *sc, const psX509Cert_t *ic)
{
    const psX509AuthorityKeyId_t &ak = sc->extensions.ak;
    const psX509SubjectKeyId_t &sk = ic->extensions.sk;
    if (ak.keyId == nullptr)
        return sk.id == nullptr ? KeyIdMatch::Equal : KeyIdMatch::SubjectHasNone;
    // The lengths are compared first, so memcmp stays within both identifiers.
    if (sk.id == nullptr || sk.len != ak.keyLen || std::memcmp(sk.id, ak.keyId, sk.len) != 0)
        return KeyIdMatch::Different;
    return KeyIdMatch::Equal;
}

// One link: sc issued by ic.
int32_t authenticateLink(void *pool, psX509Cert_t *sc, const psX509Cert_t *ic)
{
    if (!grantsCaRight(ic))
        return refuse(sc, PS_CERT_AUTH_FAIL_BC, PS_CERT_AUTH_FAIL_BC);
    if (std::memcmp(sc->issuer.hash, ic->subject.hash, sizeof sc->issuer.hash) != 0)
        return refuse(sc, PS_CERT_AUTH_FAIL_DN, PS_CERT_AUTH_FAIL_DN);
    const int32_t sig = x509VerifySignature(pool, sc, ic);
    // The status is the same for any signature failure, while a negative code from the verifier is
    // returned unchanged.
    if (sig != PS_SUCCESS)
        return refuse(sc, PS_CERT_AUTH_FAIL_SIG, sig < 0 ? sig : PS_CERT_AUTH_FAIL_SIG);
    const int32_t usage = checkIssuerKeyUsage(ic);
    // The flag is set only when the usage forbids signing, not when the issuer's date could not be
    // read.
    if (usage == PS_CERT_AUTH_FAIL_EXTENSION)
        sc->authFailFlags |= PS_X509_FAIL_KEY_USAGE;
    if (usage != PS_SUCCESS)
        return refuse(sc, PS_CERT_AUTH_FAIL_EXTENSION, usage);
    const KeyIdMatch keys = matchKeyIds(sc, ic);
    if (keys == KeyIdMatch::Different)
        return refuse(sc, PS_CERT_AUTH_FAIL_AUTHKEY, PS_CERT_AUTH_FAIL_AUTHKEY);

    // What is left only marks the status; the caller decides on it.
    int32_t status = kAuthenticated;
    if (sc->authFailFlags & PS_X509_FAIL_DATE)
        status = PS_CERT_AUTH_FAIL_EXTENSION;
    // Comes after the date check and overrides it when both apply.
    if (keys == KeyIdMatch::SubjectHasNone)
        status = PS_CERT_AUTH_FAIL_AUTHKEY;
    sc->authStatus = status;
    return PS_SUCCESS;
}

}  // namespace

int32_t psX509AuthenticateCert(void *pool, psX509Cert_t *subject, psX509Cert_t *issuer,
                               psX509Cert_t **foundIssuer, void *ctx, void *userPtr)
{
    (void)ctx;
    (void)userPtr;
    if (subject == nullptr)
        return PS_ARG_FAIL;
    if (foundIssuer != nullptr)
        *foundIssuer = nullptr;
    psX509Cert_t *sc = subject;
    psX509Cert_t *ic;
    if (issuer != nullptr) {
        issuer->authStatus = 0;
        ic = issuer;
    } else {
        // Certificates behind a failed link are not reached and keep this 0.
        for (psX509Cert_t *c = subject; c != nullptr; c = c->next)
            c->authStatus = 0;
        ic = subject->next != nullptr ? subject->next : subject;
    }
    for (;;) {
        const int32_t rc = authenticateLink(pool, sc, ic);
        if (rc != PS_SUCCESS)
            return rc;
        // The walk ends after the self-check at the chain's end, or after the single link to a
        // given issuer.
        if (ic == sc || ic == issuer) {
            if (foundIssuer != nullptr)
                *foundIssuer = ic;
            return PS_SUCCESS;
        }
        sc = ic;
        ic = sc->next != nullptr ? sc->next : sc;  // the chain's end checks itself
    }
}
