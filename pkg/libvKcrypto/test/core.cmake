# Core: open and close, printers, time, memory and list helpers, entropy and the random generator.
vk_test(crypto_core_test LABEL crypto SOURCES ../test/core_test.cpp
        LIBS vkcrypto_core)
vk_test(crypto_random_test LABEL crypto SOURCES ../test/random_test.cpp
        LIBS vkcrypto_core mbedcrypto_dep)
