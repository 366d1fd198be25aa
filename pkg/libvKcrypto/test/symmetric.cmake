# Block ciphers and cipher modes. AES masks are drawn from generators seeded
# through the secure monitor: the AES test installs its own, the others the
# operating system's random words.
vk_test(crypto_aes_test LABEL crypto SOURCES ../test/aes_test.cpp LIBS vkcrypto_symmetric vkcrypto_core)
foreach(test sm4 des modes gcm ccm xts symmetric_wycheproof)
  vk_test(crypto_${test}_test LABEL crypto SOURCES ../test/${test}_test.cpp ../test/random_monitor.cpp
          LIBS vkcrypto_symmetric vkcrypto_core)
endforeach()
vk_test(crypto_symmetric_diff_test LABEL crypto SOURCES ../test/symmetric_diff_test.cpp ../test/random_monitor.cpp
        LIBS vkcrypto_symmetric vkcrypto_core mbedcrypto_dep)
