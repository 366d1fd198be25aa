# Makes the security manager's build-time test PKI with the openssl command
# line; nothing of it is kept in the repository. In OUT:
#   ca.der, ca_key.pem, ca_pub.pem  the TA certificate authority
#   other_ca.der, ...          another certificate authority
#   <name>.der, <name>_key.pem, <name>_pub.pem, <name>.custom
#                              signing certificates: its DER, private key,
#                              public key, and the DER behind a u32
#                              little-endian length (a "rom/key_custom<n>" file)
#     signer      issued by the CA for code signing
#     agent       the same, a second key (a per-TA certificate in the tests)
#     restricted  the same, a third key: the certificate the hash rule refuses
#     tls         issued by the CA for TLS server use only
#     foreign     issued by another CA for code signing
#   ec.der, ec_key.pem         an EC P-256 key certified by the CA
#   inter.der                  an intermediate CA of the CA, path length 0
#   sub.der                    an intermediate CA below inter
#   leaf.der, deep.der         code signing certificates issued by inter and by sub
# In ROM (the default device's read-only file set): "ca.cert" and
# "key_custom0" (the signer). DIGEST: a source defining the restricted
# certificate's SHA-256.
# Arguments: OPENSSL, CONFIG, OUT, ROM, DIGEST.
file(MAKE_DIRECTORY "${OUT}" "${ROM}")
get_filename_component(digest_dir "${DIGEST}" DIRECTORY)
file(MAKE_DIRECTORY "${digest_dir}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE r ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${err}")
  endif()
endfunction()

set(days 3650)
set(serial 100)

function(public_key name)
  execute_process(COMMAND ${OPENSSL} x509 -in "${OUT}/${name}.pem" -pubkey -noout
                  OUTPUT_FILE "${OUT}/${name}_pub.pem" RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "public key of ${name}")
  endif()
endfunction()

function(make_ca name subject)
  run(${OPENSSL} req -x509 -newkey rsa:2048 -nodes -keyout "${OUT}/${name}_key.pem" -out "${OUT}/${name}.pem"
      -subj "${subject}" -days ${days} -config "${CONFIG}" -extensions ca_ext)
  run(${OPENSSL} x509 -in "${OUT}/${name}.pem" -outform DER -out "${OUT}/${name}.der")
  public_key(${name})
endfunction()

# name: the certificate; ca: its issuer; profile: a section of CONFIG;
# keyopts: the key's openssl req options.
function(make_cert name ca profile subject)
  math(EXPR s "${serial} + 1")
  set(serial ${s} PARENT_SCOPE)
  set(keyopts ${ARGN})
  if(NOT keyopts)
    set(keyopts -newkey rsa:2048)
  endif()
  run(${OPENSSL} req -new ${keyopts} -nodes -keyout "${OUT}/${name}_key.pem" -out "${OUT}/${name}.csr"
      -subj "${subject}" -config "${CONFIG}")
  run(${OPENSSL} x509 -req -in "${OUT}/${name}.csr" -CA "${OUT}/${ca}.pem" -CAkey "${OUT}/${ca}_key.pem"
      -set_serial ${s} -days ${days} -extfile "${CONFIG}" -extensions ${profile} -out "${OUT}/${name}.pem")
  run(${OPENSSL} x509 -in "${OUT}/${name}.pem" -outform DER -out "${OUT}/${name}.der")
  public_key(${name})
  file(REMOVE "${OUT}/${name}.csr")
endfunction()

# "<name>.custom": the DER behind its length as a u32, little-endian.
function(make_custom_key_file name)
  file(SIZE "${OUT}/${name}.der" n)
  set(escapes "")
  foreach(shift 0 8 16 24)
    math(EXPR byte "(${n} >> ${shift}) & 255" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" byte "${byte}")
    string(APPEND escapes "\\x${byte}")
  endforeach()
  execute_process(COMMAND printf "${escapes}" OUTPUT_FILE "${OUT}/${name}.len" RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "length of ${name}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat "${OUT}/${name}.len" "${OUT}/${name}.der"
                  OUTPUT_FILE "${OUT}/${name}.custom" RESULT_VARIABLE r)
  if(NOT r EQUAL 0)
    message(FATAL_ERROR "custom key file of ${name}")
  endif()
  file(REMOVE "${OUT}/${name}.len")
endfunction()

make_ca(ca "/CN=vktee test TA CA")
make_ca(other_ca "/CN=vktee other CA")
make_cert(signer ca signer_ext "/CN=vktee test TA signer")
make_cert(agent ca signer_ext "/CN=vktee test agent TA signer")
make_cert(restricted ca signer_ext "/CN=vktee restricted signer")
make_cert(tls ca tls_ext "/CN=vktee test TLS server")
make_cert(foreign other_ca signer_ext "/CN=vktee foreign signer")
make_cert(ec ca signer_ext "/CN=vktee EC signer" -newkey ec -pkeyopt ec_paramgen_curve:P-256)
make_cert(inter ca inter_ext "/CN=vktee intermediate CA")
make_cert(sub inter sub_ext "/CN=vktee sub CA")
make_cert(leaf inter signer_ext "/CN=vktee leaf signer")
make_cert(deep sub signer_ext "/CN=vktee deep signer")
foreach(name signer restricted tls foreign)
  make_custom_key_file(${name})
endforeach()

file(COPY_FILE "${OUT}/ca.der" "${ROM}/ca.cert")
file(COPY_FILE "${OUT}/signer.custom" "${ROM}/key_custom0")

file(SHA256 "${OUT}/restricted.der" digest)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${digest}")
file(WRITE "${DIGEST}" "// Generated at build time from the test PKI.\n"
  "#include \"cert/restricted_digest.h\"\n\n"
  "const std::array<uint8_t, 32> &restricted_cert_digest()\n{\n"
  "    static constexpr std::array<uint8_t, 32> digest{${bytes}};\n    return digest;\n}\n")
