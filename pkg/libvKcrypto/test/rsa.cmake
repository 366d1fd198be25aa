# RSA, PKCS#1 v1.5 and the private-key formats. The areas call each other, so
# they link as one group.
set(VK_RSA_LIBS "$<LINK_GROUP:RESCAN,vkcrypto_pubkey,vkcrypto_keyformat,vkcrypto_symmetric,vkcrypto_math,vkcrypto_digest,vkcrypto_core>"
    platform mbedcrypto_dep)
vk_test(crypto_rsa_test LABEL crypto SOURCES ../test/rsa_test.cpp LIBS ${VK_RSA_LIBS})
vk_test(crypto_rsa_wycheproof_test LABEL crypto SOURCES ../test/rsa_wycheproof_test.cpp
        LIBS ${VK_RSA_LIBS})
vk_test(crypto_pkcs_test LABEL crypto SOURCES ../test/pkcs_test.cpp LIBS ${VK_RSA_LIBS})
