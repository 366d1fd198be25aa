vk_test(asn1_read_test LABEL crypto
        SOURCES ../test/asn1_read_test.cpp
        LIBS vkcrypto_keyformat vkcrypto_math vkcrypto_core)
vk_test(asn1_write_test LABEL crypto
        SOURCES ../test/asn1_write_test.cpp
        LIBS vkcrypto_keyformat vkcrypto_math vkcrypto_core)
vk_test(asn1_fuzz_test LABEL crypto
        SOURCES ../test/asn1_fuzz_test.cpp
        LIBS vkcrypto_keyformat vkcrypto_math vkcrypto_core)
