# X.509 certificates: parsing, authentication, export. Certificates are made
# with the openssl command line at test time; the CA bundle is the system's.
set(VK_X509_LIBS "$<LINK_GROUP:RESCAN,vkcrypto_pubkey,vkcrypto_keyformat,vkcrypto_symmetric,vkcrypto_math,vkcrypto_digest,vkcrypto_core>"
    platform mbedcrypto_dep)
foreach(test x509_parse x509_auth x509_export x509_bundle x509_fuzz)
  vk_test(crypto_${test}_test LABEL crypto SOURCES ../test/${test}_test.cpp LIBS ${VK_X509_LIBS})
  target_include_directories(crypto_${test}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../src)
endforeach()
