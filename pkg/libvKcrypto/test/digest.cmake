# Digests, HMAC and PBKDF2.
vk_test(crypto_digest_test LABEL crypto SOURCES ../test/digest_test.cpp
        LIBS vkcrypto_digest vkcrypto_core mbedcrypto_dep)
vk_test(crypto_hmac_test LABEL crypto SOURCES ../test/hmac_test.cpp
        LIBS vkcrypto_digest vkcrypto_core)
vk_test(crypto_pbkdf2_test LABEL crypto SOURCES ../test/pbkdf2_test.cpp
        LIBS vkcrypto_digest vkcrypto_core)
