# Block ciphers and cipher modes.
foreach(test aes sm4 des modes gcm ccm xts symmetric_wycheproof)
  vk_test(crypto_${test}_test LABEL crypto SOURCES ../test/${test}_test.cpp
          LIBS vkcrypto_symmetric vkcrypto_core)
endforeach()
vk_test(crypto_symmetric_diff_test LABEL crypto SOURCES ../test/symmetric_diff_test.cpp
        LIBS vkcrypto_symmetric vkcrypto_core mbedcrypto_dep)
