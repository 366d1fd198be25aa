# The public-key wrapper.
vk_test(crypto_pubkey_wrapper_test LABEL crypto SOURCES ../test/pubkey_test.cpp
        LIBS vkcrypto_pubkey vkcrypto_math vkcrypto_core)
