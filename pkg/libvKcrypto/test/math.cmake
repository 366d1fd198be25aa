vk_test(pstm_test LABEL crypto
        SOURCES ../test/pstm_test.cpp
        LIBS vkcrypto_math vkcrypto_core mbedcrypto_dep)
vk_test(pstm_diff_test LABEL crypto
        SOURCES ../test/pstm_diff_test.cpp
        LIBS vkcrypto_math vkcrypto_core mbedcrypto_dep)
vk_test(montgomery_test LABEL crypto
        SOURCES ../test/montgomery_test.cpp
        LIBS vkcrypto_math vkcrypto_core mbedcrypto_dep)
target_include_directories(montgomery_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../src/crypto/math)
