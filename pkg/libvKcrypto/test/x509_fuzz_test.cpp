// Truncated and bit-flipped certificates: parsing must stay within the
// input (the sanitizer build checks it), leave nothing behind, and an
// altered certificate must never authenticate.
#include <gtest/gtest.h>

#include "x509_pki.h"

namespace {

using vktest::Bytes;
using vktest::Chain;
using vktest::pki;

TEST(X509Fuzz, EveryTruncationFailsCleanly)
{
    const Bytes chain = vktest::join({&pki().der("leaf"), &pki().der("inter"), &pki().der("root")});
    const size_t firstEnd = pki().der("leaf").size();
    for (size_t len = 1; len < chain.size(); ++len) {
        // An exact copy of the prefix, so any read past it is caught.
        Bytes prefix(chain.begin(), chain.begin() + static_cast<long>(len));
        Chain c(prefix);
        if (len < firstEnd)
            EXPECT_LT(c.rc, 0) << len;
        else
            EXPECT_TRUE(c.rc < 0 || static_cast<size_t>(c.rc) == len) << len;
    }
}

TEST(X509Fuzz, FlippedBitsNeverAuthenticate)
{
    const Bytes &leaf = pki().der("leaf");
    Chain issuer(pki().der("inter"));
    ASSERT_GT(issuer.rc, 0);
    int parsed = 0;
    for (size_t i = 0; i < leaf.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes altered = leaf;
            altered[i] ^= static_cast<unsigned char>(1u << bit);
            Chain c(altered);
            if (c.rc < 0)
                continue;
            ++parsed;
            psX509Cert_t *found = nullptr;
            const int32_t rc = psX509AuthenticateCert(nullptr, c.cert, issuer.cert, &found, nullptr, nullptr);
            EXPECT_TRUE(rc < 0 || c.cert->authStatus != 1) << "byte " << i << " bit " << bit;
        }
    }
    EXPECT_GT(parsed, 0);
}

}  // namespace
