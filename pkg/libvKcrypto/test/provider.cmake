# The crypto provider. It sits on every area, so its tests link them as one
# group, with the operating system's random words as the secure monitor.
set(VK_PROVIDER_LIBS "$<LINK_GROUP:RESCAN,vkcrypto_core,vkcrypto_pubkey,vkcrypto_keyformat,vkcrypto_symmetric,vkcrypto_math,vkcrypto_digest>"
    platform mbedcrypto_dep)
foreach(test provider_handle provider_symmetric provider_edge provider_rsa provider_ec provider_dlog)
  vk_test(crypto_${test}_test LABEL crypto
          SOURCES ../test/${test}_test.cpp ../test/random_monitor.cpp LIBS ${VK_PROVIDER_LIBS})
endforeach()
