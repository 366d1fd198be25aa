// The key readers on the input: PKCS#1 and PKCS#8 private keys (also
// encrypted), EC private keys and points, DH parameters. Each releases what it
// made; the sanitizers catch reads past the input and leaks.
#include <cstddef>
#include <cstdint>

#include "vkcrypto/pkcs.h"
#include "vkcrypto/pubkey.h"

namespace {

const psEccCurve_t *p256()
{
    static const psEccCurve_t *curve = [] {
        const psEccCurve_t *c = nullptr;
        psEccGetCurveByName("ECC-256", &c);
        return c;
    }();
    return curve;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    const auto len = static_cast<uint32_t>(size);
    psPubKey_t *key = nullptr;
    if (pkcs1ParsePrivBin(nullptr, data, len, &key) == 0)
        psFreePubKey(key);
    key = nullptr;
    if (pkcs8ParsePrivKey(nullptr, data, len, nullptr, &key) == 0)
        psFreePubKey(key);
    key = nullptr;
    if (pkcs8ParsePrivKey(nullptr, data, len, "fuzz", &key) == 0)
        psFreePubKey(key);
    key = nullptr;
    if (psEccParsePrivKeyWithCurve(nullptr, data, len, &key, p256()) == 0)
        psFreePubKey(key);
    psDhParams_t *params = nullptr;
    if (pkcs3ParseDhParamBin(nullptr, data, len, &params) == 0)
        pkcs3FreeDhParams(params);
    if (psPubKey_t *point = psNewPubKey(nullptr)) {
        point->type = PS_ECC;
        psEccImportPoint(nullptr, data, len, &point->key->ecc, p256());
        psFreePubKey(point);
    }
    return 0;
}
