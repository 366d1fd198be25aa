# vk_ta(<target> UUID <8-4-4-4-12> OUTPUT_DIR <dir> [FILE <name>] [TYPE n] [FLAGS n]
#       [RPMB n] [IPC_BUF n] [DRIVER_ID n] [LOG_TAG text] SOURCES <files...>
#       [DEFINES <compile definitions...>])
# A TA: its sources become a shared object built against the TA kit, which
# the TA image tool turns into the image <dir>/<name>. The name defaults to
# the UUID's 32 lower-case hexadecimal digits (the name under which images
# are asked for).
function(vk_ta target)
  cmake_parse_arguments(T "" "UUID;OUTPUT_DIR;FILE;TYPE;FLAGS;RPMB;IPC_BUF;DRIVER_ID;LOG_TAG" "SOURCES;DEFINES"
                        ${ARGN})
  if(NOT T_FILE)
    string(REPLACE "-" "" T_FILE "${T_UUID}")
    string(TOLOWER "${T_FILE}" T_FILE)
  endif()
  set(opts --uuid ${T_UUID})
  foreach(o TYPE FLAGS RPMB IPC_BUF DRIVER_ID LOG_TAG)
    if(DEFINED T_${o})
      string(TOLOWER "${o}" flag)
      string(REPLACE "_" "-" flag "${flag}")
      list(APPEND opts --${flag} ${T_${o}})
    endif()
  endforeach()
  add_library(${target}_object MODULE ${T_SOURCES} ${VK_TA_MANIFEST_ROOM})
  target_link_libraries(${target}_object PRIVATE tee_internal_api)
  target_compile_definitions(${target}_object PRIVATE ${T_DEFINES})
  set(image ${T_OUTPUT_DIR}/${T_FILE})
  add_custom_command(OUTPUT ${image}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${T_OUTPUT_DIR}
    COMMAND vk_ta_image ${opts} $<TARGET_FILE:${target}_object> ${image}
    DEPENDS ${target}_object vk_ta_image
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${image})
endfunction()
