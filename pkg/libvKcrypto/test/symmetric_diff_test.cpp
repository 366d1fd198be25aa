// Differential checks against mbed TLS on random inputs: AES, DES and 3DES
// blocks, GCM, CCM and XTS.
#include <gtest/gtest.h>

#include <mbedtls/aes.h>
#include <mbedtls/ccm.h>
#include <mbedtls/des.h>
#include <mbedtls/gcm.h>

#include "symmetric_util.h"
#include "vkcrypto/modes.h"

using vktest::Aes;
using vktest::Bytes;
using vktest::hex;
using vktest::random_bytes;

namespace {

// Both ends are included, so pick(rng, 7, 13) can return 7 as well as 13.
uint32_t pick(std::mt19937 &rng, uint32_t lo, uint32_t hi)
{
    return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
}

uint32_t size32(const Bytes &b)
{
    return static_cast<uint32_t>(b.size());
}

// The generator has a fixed seed, as in the other tests here, so a failing trial comes back with
// the same inputs on the next run.
TEST(SymmetricMbedTlsDiff, AesBlocks)
{
    std::mt19937 rng(1);
    for (int trial = 0; trial < 300; ++trial) {
        // The trial number cycles the key through 16, 24 and 32 bytes, that is AES-128, AES-192
        // and AES-256.
        const Bytes key = random_bytes(rng, 16 + 8 * (trial % 3));
        const Bytes block = random_bytes(rng, 16);
        // The two contexts get different random masks. The reference knows nothing of masks, so
        // equal results show that the mask does not leak into the output.
        const Aes enc(key, true, random_bytes(rng, PS_AES_MASK_SIZE));
        const Aes dec(key, false, random_bytes(rng, PS_AES_MASK_SIZE));
        mbedtls_aes_context ref;
        mbedtls_aes_init(&ref);
        ASSERT_EQ(mbedtls_aes_setkey_enc(&ref, key.data(), size32(key) * 8), 0);
        uint8_t want[16], got[16], back[16];
        mbedtls_aes_crypt_ecb(&ref, MBEDTLS_AES_ENCRYPT, block.data(), want);
        mbedtls_aes_free(&ref);
        psMaskedAesEncryptBlock(&enc.ctx, block.data(), got);
        psMaskedAesDecryptBlock(&dec.ctx, got, back);
        EXPECT_EQ(hex(got, 16), hex(want, 16));
        EXPECT_EQ(hex(back, 16), hex(block.data(), 16));
    }
}

TEST(SymmetricMbedTlsDiff, DesAndDes3Blocks)
{
    std::mt19937 rng(2);
    for (int trial = 0; trial < 200; ++trial) {
        // One 24-byte key serves three ciphers: DES reads its first 8 bytes, two-key 3DES the
        // first 16 and three-key 3DES the whole. The bytes are random, so their parity bits are
        // not adjusted and key expansion must accept them as they are.
        const Bytes key = random_bytes(rng, 24);
        const Bytes block = random_bytes(rng, 8);
        uint8_t want[8], got[8], back[8];

        mbedtls_des_context des;
        mbedtls_des_init(&des);
        mbedtls_des_setkey_enc(&des, key.data());
        mbedtls_des_crypt_ecb(&des, block.data(), want);
        mbedtls_des_free(&des);
        psDesSchedules area;
        ASSERT_EQ(psDesKeyExpand(key.data(), 8, &area), 0);
        psDesBlockEncrypt(block.data(), got, &area);
        psDesBlockDecrypt(got, back, &area);
        EXPECT_EQ(hex(got, 8), hex(want, 8));
        EXPECT_EQ(hex(back, 8), hex(block.data(), 8));

        // Even trials use two keys and odd trials three. The reference has a separate setup
        // function for each form, while psDes3KeyExpand tells them apart by the length.
        const uint32_t len = trial % 2 ? 24 : 16;
        mbedtls_des3_context des3;
        mbedtls_des3_init(&des3);
        if (len == 24)
            mbedtls_des3_set3key_enc(&des3, key.data());
        else
            mbedtls_des3_set2key_enc(&des3, key.data());
        mbedtls_des3_crypt_ecb(&des3, block.data(), want);
        mbedtls_des3_free(&des3);
        // The schedule area of the single DES check is reused, which is possible only because that
        // check has finished with it.
        ASSERT_EQ(psDes3KeyExpand(key.data(), len, &area), 0);
        psDes3BlockEncrypt(block.data(), got, &area);
        psDes3BlockDecrypt(got, back, &area);
        EXPECT_EQ(hex(got, 8), hex(want, 8)) << len;
        EXPECT_EQ(hex(back, 8), hex(block.data(), 8));
    }
}

TEST(SymmetricMbedTlsDiff, Gcm)
{
    std::mt19937 rng(3);
    for (int trial = 0; trial < 150; ++trial) {
        const Bytes key = random_bytes(rng, 16 + 8 * (trial % 3));
        // Odd trials use the 12-byte IV, from which GCM forms its first counter block directly.
        // Even trials draw 1 to 70 bytes, which normally takes the other path, where the IV is
        // hashed.
        const Bytes iv = random_bytes(rng, trial % 2 ? 12 : pick(rng, 1, 70));
        const Bytes aad = random_bytes(rng, pick(rng, 0, 90));
        const Bytes plain = random_bytes(rng, pick(rng, 0, 300));
        // The comparison counts as 1 when true, so trials 3, 7, 11 and so on use a 12-byte tag and
        // the rest 16 bytes.
        const uint32_t tag_len = 16 - 4 * (trial % 4 == 3);
        mbedtls_gcm_context ref;
        mbedtls_gcm_init(&ref);
        ASSERT_EQ(mbedtls_gcm_setkey(&ref, MBEDTLS_CIPHER_ID_AES, key.data(), size32(key) * 8), 0);
        Bytes want(plain.size());
        uint8_t want_tag[16];
        ASSERT_EQ(mbedtls_gcm_crypt_and_tag(&ref, MBEDTLS_GCM_ENCRYPT, plain.size(), iv.data(), iv.size(),
                                            aad.data(), aad.size(), plain.data(), want.data(), tag_len,
                                            want_tag),
                  0);
        mbedtls_gcm_free(&ref);

        // An encryption key is enough for both directions below, since GCM decrypts by applying
        // the same key stream.
        const Aes aes(key, true, random_bytes(rng, PS_AES_MASK_SIZE));
        psGcmContext ctx;
        psGcmInit(&ctx, &aes.ctx, psMaskedAesBlockEncrypt);
        ASSERT_EQ(psGcmSetIv(&ctx, iv.data(), size32(iv)), 0);
        ASSERT_EQ(psGcmAad(&ctx, aad.data(), size32(aad)), 0);
        Bytes got(plain.size());
        ASSERT_EQ(psGcmEncrypt(&ctx, plain.data(), got.data(), size32(plain)), 0);
        uint8_t got_tag[16];
        psGcmTag(&ctx, got_tag, tag_len);
        EXPECT_EQ(hex(got.data(), got.size()), hex(want.data(), want.size()));
        EXPECT_EQ(hex(got_tag, tag_len), hex(want_tag, tag_len));

        // Setting the IV again starts a new message on the same context without another psGcmInit,
        // so this also checks that no state of the encryption carries over. The input is the
        // reference's cipher text and tag, which keeps the decryption check independent of the
        // encryption above.
        ASSERT_EQ(psGcmSetIv(&ctx, iv.data(), size32(iv)), 0);
        ASSERT_EQ(psGcmAad(&ctx, aad.data(), size32(aad)), 0);
        ASSERT_EQ(psGcmDecrypt(&ctx, want.data(), got.data(), size32(want)), 0);
        EXPECT_EQ(psGcmFinish(&ctx, want_tag, tag_len), 0);
        EXPECT_EQ(hex(got.data(), got.size()), hex(plain.data(), plain.size()));
    }
}

TEST(SymmetricMbedTlsDiff, Ccm)
{
    std::mt19937 rng(4);
    for (int trial = 0; trial < 150; ++trial) {
        const Bytes key = random_bytes(rng, 16 + 8 * (trial % 3));
        // CCM shares 15 bytes between the nonce and the message length field, so a nonce of 7 to
        // 13 bytes leaves a length field of 8 down to 2 bytes, passed to psCcmInit as 15 -
        // nonce_len.
        const uint32_t nonce_len = pick(rng, 7, 13);
        // CCM tags have an even length, here 4 to 16 bytes: a pick of 2 gives 4 and a pick of 8
        // gives 16.
        const uint32_t tag_len = 2 * pick(rng, 2, 8);
        const Bytes nonce = random_bytes(rng, nonce_len);
        // mbed TLS takes AAD below 0xFF00 bytes only (the two-byte length encoding).
        const Bytes aad = random_bytes(rng, trial % 25 == 0 ? pick(rng, 0xFE00, 0xFEFF) : pick(rng, 0, 90));
        const Bytes plain = random_bytes(rng, pick(rng, 0, 300));
        mbedtls_ccm_context ref;
        mbedtls_ccm_init(&ref);
        ASSERT_EQ(mbedtls_ccm_setkey(&ref, MBEDTLS_CIPHER_ID_AES, key.data(), size32(key) * 8), 0);
        Bytes want(plain.size());
        uint8_t want_tag[16];
        ASSERT_EQ(mbedtls_ccm_encrypt_and_tag(&ref, plain.size(), nonce.data(), nonce.size(), aad.data(),
                                              aad.size(), plain.data(), want.data(), want_tag, tag_len),
                  0);
        mbedtls_ccm_free(&ref);

        const Aes aes(key, true, random_bytes(rng, PS_AES_MASK_SIZE));
        // The same message is encrypted in one call and then in two pieces, each time with a fresh
        // CCM context, and both must match the reference.
        for (bool streamed : {false, true}) {
            psCcmContext ctx;
            ASSERT_EQ(psCcmInit(&ctx, tag_len, 15 - nonce_len, &aes.ctx, psMaskedAesBlockEncrypt), 0);
            // The total message length is needed here, before any data, because the first block
            // that CCM authenticates contains it. The streamed case therefore passes the full
            // length too, not that of its first piece.
            ASSERT_EQ(psCcmSetIv(&ctx, nonce.data(), nonce_len, size32(plain)), 0);
            ASSERT_EQ(psCcmAad(&ctx, aad.data(), size32(aad)), 0);
            Bytes got(plain.size());
            if (streamed) {
                // Rounds down to whole blocks, leaving the final call the remainder: 37 bytes
                // split into 32 and 5. A plain text under 16 bytes gives an empty update, and a
                // multiple of 16 an empty final.
                const uint32_t whole = size32(plain) / 16 * 16;
                ASSERT_EQ(psCcmEncryptUpdate(&ctx, plain.data(), got.data(), whole), 0);
                ASSERT_EQ(
                    psCcmEncryptFinal(&ctx, plain.data() + whole, got.data() + whole, size32(plain) - whole),
                    0);
            } else {
                ASSERT_EQ(psCcmEncrypt(&ctx, plain.data(), got.data(), size32(plain)), 0);
            }
            uint8_t got_tag[16];
            // The 16 is the room in the buffer; the return value is the tag length chosen in
            // psCcmInit.
            ASSERT_EQ(psCcmTag(&ctx, got_tag, 16), tag_len);
            EXPECT_EQ(hex(got.data(), got.size()), hex(want.data(), want.size()));
            EXPECT_EQ(hex(got_tag, tag_len), hex(want_tag, tag_len));
        }
    }
}

TEST(SymmetricMbedTlsDiff, Xts)
{
    std::mt19937 rng(5);
    for (int trial = 0; trial < 150; ++trial) {
        // An XTS key is two AES keys of equal size, so 32 bytes mean two AES-128 keys and 64 bytes
        // two AES-256 keys.
        const Bytes key = random_bytes(rng, trial % 2 ? 64 : 32);
        const Bytes unit = random_bytes(rng, 16);
        // XTS needs at least one full block, hence the minimum of 16. Lengths that are not a
        // multiple of 16 exercise ciphertext stealing.
        const Bytes plain = random_bytes(rng, pick(rng, 16, 200));
        mbedtls_aes_xts_context ref;
        mbedtls_aes_xts_init(&ref);
        ASSERT_EQ(mbedtls_aes_xts_setkey_enc(&ref, key.data(), size32(key) * 8), 0);
        Bytes want(plain.size());
        ASSERT_EQ(mbedtls_aes_crypt_xts(&ref, MBEDTLS_AES_ENCRYPT, plain.size(), unit.data(), plain.data(),
                                        want.data()),
                  0);
        mbedtls_aes_xts_free(&ref);

        const Bytes data_key(key.begin(), key.begin() + key.size() / 2);
        const Bytes tweak_key(key.begin() + key.size() / 2, key.end());
        const Aes enc(data_key, true, random_bytes(rng, PS_AES_MASK_SIZE));
        const Aes dec(data_key, false, random_bytes(rng, PS_AES_MASK_SIZE));
        // XTS encrypts the tweak in both directions, so this one context, keyed for encryption,
        // goes into both key pairs. Only the data key and its block function change for
        // decryption.
        const Aes tweak(tweak_key, true, random_bytes(rng, PS_AES_MASK_SIZE));
        const psXtsKeyPair enc_keys{&enc.ctx, &tweak.ctx, psMaskedAesBlockEncrypt, psMaskedAesBlockEncrypt};
        const psXtsKeyPair dec_keys{&dec.ctx, &tweak.ctx, psMaskedAesBlockDecrypt, psMaskedAesBlockEncrypt};
        Bytes got(plain.size());
        ASSERT_EQ(psXtsCrypt(&enc_keys, unit.data(), plain.data(), got.data(), size32(plain), 1), 0);
        EXPECT_EQ(hex(got.data(), got.size()), hex(want.data(), want.size())) << plain.size();
        // The last argument selects the direction, 0 for decryption, and has to agree with the key
        // pair. The input is the reference's cipher text, not the output of the call above.
        ASSERT_EQ(psXtsCrypt(&dec_keys, unit.data(), want.data(), got.data(), size32(want), 0), 0);
        EXPECT_EQ(hex(got.data(), got.size()), hex(plain.data(), plain.size()));
    }
}

}  // namespace
