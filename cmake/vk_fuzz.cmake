# Fuzz targets: each is one LLVMFuzzerTestOneInput over an entry that the
# normal world or a peer task feeds, with a small corpus kept beside it in
# corpus/<name>/.
#
# With VK_FUZZ (clang) each becomes a libFuzzer executable, built by the
# target fuzz_targets, and a CTest case (label fuzz) that fuzzes it for
# VK_FUZZ_SECONDS from the kept corpus; what it finds, and what it leaves in
# its temporary directory, lands in the build tree.
# Without, each is a replay of its kept corpus through the same entry point,
# an ordinary test (label fuzz) of every build.
set(VK_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz target runs under CTest")
if(VK_FUZZ)
  add_custom_target(fuzz_targets)
endif()

# vk_fuzz(NAME SOURCES <files...> LIBS <targets...> [INCLUDES <dirs...>])
function(vk_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(VK_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    target_include_directories(${name} PRIVATE ${F_INCLUDES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets ${name})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.work)
    file(MAKE_DIRECTORY ${work}/corpus ${work}/artifacts ${work}/tmp)
    add_test(NAME fuzz.${name}
             COMMAND ${name} -max_total_time=${VK_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048
                     -print_final_stats=1 -artifact_prefix=${work}/artifacts/ ${work}/corpus ${corpus})
    # libFuzzer ends the process without running its static destructors, so
    # what a target's stand-ins would remove then stays in the work tree.
    set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 120 ENVIRONMENT TMPDIR=${work}/tmp)
  else()
    add_executable(${name}_replay ${F_SOURCES})
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS} fuzz_replay)
    target_include_directories(${name}_replay PRIVATE ${F_INCLUDES})
    add_test(NAME fuzz_replay.${name} COMMAND ${name}_replay ${corpus})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endif()
endfunction()
