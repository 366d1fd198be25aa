/*
 * Checks the life of a key wrapper: psNewPubKey must return a zeroed body, and psFreePubKey must
 * accept null, partly filled ECC and RSA keys and an unknown type.
 */
#include <gtest/gtest.h>

#include "vkcrypto/pubkey.h"

namespace {

TEST(PubKey, NewWrapperIsEmpty)
{
    int pool = 0;
    psPubKey_t *key = psNewPubKey(&pool);
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->key, nullptr);
    EXPECT_EQ(key->keysize, 0u);
    EXPECT_EQ(key->type, 0u);
    EXPECT_EQ(key->pool, &pool);
    // Compares raw bytes, so padding must be zero as well as the fields. Digit pointers that were
    // never set are then null when the key is freed.
    const auto *body = reinterpret_cast<const unsigned char *>(key->key);
    for (size_t i = 0; i < sizeof(psPubKeyBody_t); ++i)
        ASSERT_EQ(body[i], 0) << "byte " << i;
    psFreePubKey(key);
}

TEST(PubKey, FreeReleasesWhatEachTypeHolds)
{
    psFreePubKey(nullptr);

    // An ECC key whose private scalar and z were never set.
    psPubKey_t *ecc = psNewPubKey(nullptr);
    ASSERT_NE(ecc, nullptr);
    ecc->type = PS_ECC;
    ASSERT_EQ(pstm_init(nullptr, &ecc->key->ecc.pubkey.x), PS_SUCCESS);
    ASSERT_EQ(pstm_init(nullptr, &ecc->key->ecc.pubkey.y), PS_SUCCESS);
    psFreePubKey(ecc);

    psPubKey_t *rsa = psNewPubKey(nullptr);
    ASSERT_NE(rsa, nullptr);
    rsa->type = PS_RSA;
    ASSERT_EQ(pstm_init(nullptr, &rsa->key->rsa.N), PS_SUCCESS);
    ASSERT_EQ(pstm_init(nullptr, &rsa->key->rsa.e), PS_SUCCESS);
    psFreePubKey(rsa);

    // A type that matches neither kind must still let the wrapper be released.
    psPubKey_t *unknown = psNewPubKey(nullptr);
    ASSERT_NE(unknown, nullptr);
    unknown->type = 7;
    psFreePubKey(unknown);
}

}  // namespace
