# The constant-time check: the private-key operations run under Valgrind's
# memcheck with their secrets marked undefined (label consttime). Memcheck
# cannot run a sanitizer build, so the check belongs to the plain builds.
find_program(VALGRIND_PROGRAM valgrind)
if(VALGRIND_PROGRAM AND VK_HAVE_MEMCHECK AND NOT VK_SANITIZE)
  add_executable(crypto_consttime_test ../test/consttime_test.cpp)
  target_link_libraries(crypto_consttime_test PRIVATE vKcrypto platform
                        GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(crypto_consttime_test PROPERTIES CROSSCOMPILING_EMULATOR
    "${VALGRIND_PROGRAM};--quiet;--error-exitcode=1;--track-origins=yes;--leak-check=no;--suppressions=${CMAKE_CURRENT_SOURCE_DIR}/../test/consttime.supp")
  gtest_discover_tests(crypto_consttime_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                       PROPERTIES LABELS consttime TIMEOUT 600)
endif()
