# The constant-time check (label consttime): the private-key operations run
# under Valgrind's memcheck with their secrets marked undefined, and any report
# fails the case. Memcheck cannot run a sanitizer build, nor a program built
# for another machine, so the check belongs to the plain native builds.
find_program(VALGRIND_PROGRAM valgrind)
if(VALGRIND_PROGRAM AND VK_HAVE_MEMCHECK AND NOT VK_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  vk_test(crypto_consttime_test LABEL consttime SOURCES ../test/consttime_test.cpp LIBS vKcrypto platform
          RUNNER ${VALGRIND_PROGRAM} --quiet --error-exitcode=1 --track-origins=yes --leak-check=no
                 --suppressions=${CMAKE_CURRENT_SOURCE_DIR}/../test/consttime.supp)
endif()
