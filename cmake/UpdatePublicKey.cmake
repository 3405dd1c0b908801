# The update public key setting must be what minisign writes as a public-key
# file, in Base64: 152 characters that decode to an "untrusted comment:" line
# and a key line (the Base64 of 42 bytes, starting with the "Ed" algorithm
# bytes). A key of any other shape would build a program whose every update
# fails its signature check, so the configuration stops here instead.
function(tm_check_update_public_key key)
  set(hint "TALLOWMERE_UPDATE_PUBKEY must be the Base64 (152 characters) of a minisign public-key file")
  string(LENGTH "${key}" key_length)
  if(NOT key MATCHES "^[A-Za-z0-9+/]+=*$" OR NOT key_length EQUAL 152)
    message(FATAL_ERROR "${hint}; got ${key_length} characters")
  endif()
  set(encoded "${CMAKE_BINARY_DIR}/CMakeFiles/tm_update_pubkey.b64")
  file(WRITE "${encoded}" "${key}")
  execute_process(COMMAND base64 -d INPUT_FILE "${encoded}" OUTPUT_VARIABLE text RESULT_VARIABLE status
                  ERROR_QUIET)
  file(REMOVE "${encoded}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${hint}; it does not decode as Base64")
  endif()
  if(NOT text MATCHES "^untrusted comment: [^\n]*\n(RW[QRST][A-Za-z0-9+/][A-Za-z0-9+/]+)\r?\n?$")
    message(FATAL_ERROR "${hint}; it decodes to something other than an untrusted comment line and a key line")
  endif()
  string(LENGTH "${CMAKE_MATCH_1}" key_line_length)
  if(NOT key_line_length EQUAL 56)
    message(FATAL_ERROR "${hint}; its key line has ${key_line_length} characters instead of 56")
  endif()
endfunction()
