# Elliptic curves, Diffie-Hellman and DSA. The tests also reach the private
# arithmetic of the pubkey sources, and seed the generator from a monitor
# that hands out the operating system's random words.
set(VK_PUBKEY_EC_LIBS vkcrypto_pubkey vkcrypto_keyformat vkcrypto_math vkcrypto_digest vkcrypto_core
    mbedcrypto_dep)
foreach(test ecc_curve ecc_kat ecc_ops ecc_wycheproof ecc_mbedtls dh dsa)
  vk_test(crypto_${test}_test LABEL crypto
          SOURCES ../test/${test}_test.cpp ../test/random_monitor.cpp LIBS ${VK_PUBKEY_EC_LIBS})
  target_include_directories(crypto_${test}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../src/crypto/pubkey
                             ${CMAKE_CURRENT_SOURCE_DIR}/../src)
endforeach()
# The same library with no random source at all.
vk_test(crypto_ecc_no_random_test LABEL crypto SOURCES ../test/ecc_no_random_test.cpp LIBS ${VK_PUBKEY_EC_LIBS})
