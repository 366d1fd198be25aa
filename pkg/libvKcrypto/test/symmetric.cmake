# Block ciphers and cipher modes.
vk_test(crypto_aes_test LABEL crypto SOURCES ../test/aes_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core)
vk_test(crypto_sm4_test LABEL crypto SOURCES ../test/sm4_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core)
vk_test(crypto_des_test LABEL crypto SOURCES ../test/des_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core)
vk_test(crypto_modes_test LABEL crypto SOURCES ../test/modes_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core)
vk_test(crypto_gcm_test LABEL crypto SOURCES ../test/gcm_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core)
vk_test(crypto_ccm_test LABEL crypto SOURCES ../test/ccm_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core)
vk_test(crypto_xts_test LABEL crypto SOURCES ../test/xts_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core)
vk_test(crypto_symmetric_wycheproof_test LABEL crypto SOURCES ../test/symmetric_wycheproof_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core)
vk_test(crypto_symmetric_diff_test LABEL crypto SOURCES ../test/symmetric_diff_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core mbedcrypto_dep)
