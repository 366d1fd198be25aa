# Makes the key server's build-time test keys with the openssl command line:
#   BUILTIN (file): a source holding the built-in 2048-bit public modulus, from
#                   a key pair made here;
#   LOG_CERT (file): the DER certificate of the log key pair, the device's
#                    "rom/log.crt";
#   LOG_KEY (file): that pair's private key (PEM), for tests.
# Arguments: OPENSSL, BUILTIN, LOG_CERT, LOG_KEY, WORK (a directory).
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(cert_dir "${LOG_CERT}" DIRECTORY)
get_filename_component(key_dir "${LOG_KEY}" DIRECTORY)
file(MAKE_DIRECTORY "${cert_dir}" "${key_dir}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE r OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${OPENSSL} genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "${WORK}/builtin_key.pem")
run(${OPENSSL} rsa -in "${WORK}/builtin_key.pem" -noout -modulus)
string(REGEX REPLACE "^Modulus=([0-9A-F]+).*$" "\\1" modulus "${out}")
string(LENGTH "${modulus}" digits)
if(NOT digits EQUAL 512)
  message(FATAL_ERROR "unexpected modulus: ${out}")
endif()
string(REGEX REPLACE "([0-9A-F][0-9A-F])" "0x\\1," bytes "${modulus}")
file(WRITE "${BUILTIN}" "// Generated at build time: a test key, not kept in the repository.\n"
  "#include \"builtin_public_key.h\"\n\nnamespace kernite {\n\n"
  "const std::array<uint8_t, 256> &builtin_modulus()\n{\n"
  "    static constexpr std::array<uint8_t, 256> modulus{${bytes}};\n    return modulus;\n}\n\n"
  "}  // namespace kernite\n")

run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout "${LOG_KEY}" -out "${WORK}/log.pem"
    -subj "/CN=device log reader" -days 3650)
run(${OPENSSL} x509 -in "${WORK}/log.pem" -outform DER -out "${LOG_CERT}")
