include(GoogleTest)

# vk_test(NAME LABEL <label> SOURCES <files...> LIBS <targets...> [RUNNER <command...>])
# A GoogleTest executable whose cases are registered with CTest under one label
# (in a fuzzing build it is left out). With RUNNER every case, and the listing
# of the cases, runs under that command.
function(vk_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS;RUNNER" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE VK_VECTORS_DIR="${VK_VECTORS_DIR}")
  if(VK_FUZZ)
    # A fuzzing build runs only its fuzz targets.
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    return()
  endif()
  if(T_RUNNER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${T_RUNNER}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endfunction()

# vk_add_subdirs(<dirs...>): add each listed subdirectory that has a CMakeLists.txt.
macro(vk_add_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
