# vk_ta(<target> UUID <8-4-4-4-12> OUTPUT_DIR <dir> [FILE <name>] [TYPE n] [FLAGS n]
#       [RPMB n] [IPC_BUF n] [DRIVER_ID n] [LOG_TAG text] SOURCES <files...>
#       [DEFINES <compile definitions...>] [SIGNED_DIR <dir> [COUNTER n]])
# A TA: its sources become a shared object built against the TA kit, which
# the TA image tool turns into the image <dir>/<name>. The name defaults to
# the UUID's 32 lower-case hexadecimal digits (the name under which images
# are asked for). With SIGNED_DIR the image is also signed with the build's
# test signer (anti-rollback counter COUNTER, 1 by default) into
# <SIGNED_DIR>/<32 digits>.ta, as the security manager finds a system TA.
function(vk_ta target)
  cmake_parse_arguments(T "" "UUID;OUTPUT_DIR;FILE;TYPE;FLAGS;RPMB;IPC_BUF;DRIVER_ID;LOG_TAG;SIGNED_DIR;COUNTER"
                        "SOURCES;DEFINES" ${ARGN})
  string(REPLACE "-" "" uuid_name "${T_UUID}")
  string(TOLOWER "${uuid_name}" uuid_name)
  if(NOT T_FILE)
    set(T_FILE ${uuid_name})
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
  set(outputs ${image})
  if(T_SIGNED_DIR)
    if(NOT DEFINED T_COUNTER)
      set(T_COUNTER 1)
    endif()
    set(signed ${T_SIGNED_DIR}/${uuid_name}.ta)
    # (The test PKI is made in another directory: its target orders the build.)
    add_custom_command(OUTPUT ${signed}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${T_SIGNED_DIR}
      COMMAND vk_ta_sign --key ${WARDEN_TEST_PKI}/signer_key.pem --cert ${WARDEN_TEST_PKI}/signer.der
              --uuid ${T_UUID} --counter ${T_COUNTER} ${image} ${signed}
      DEPENDS ${image} vk_ta_sign warden_test_pki
      VERBATIM)
    list(APPEND outputs ${signed})
  endif()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
