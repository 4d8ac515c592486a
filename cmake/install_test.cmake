# Installs the build into a fresh prefix and runs the installed programs:
# the verifier checks an entry that the generator made.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=bin -DMANDIR=share/man -DDATADIR=share -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(program "${PREFIX}/${BINDIR}/quorvel-password-generator")
set(verifier "${PREFIX}/${BINDIR}/quorvel-password-verifier")
foreach(file "${program}" "${PREFIX}/${MANDIR}/man1/quorvel-password-generator.1"
             "${PREFIX}/${DATADIR}/bash-completion/completions/quorvel-password-generator" "${verifier}"
             "${PREFIX}/${MANDIR}/man1/quorvel-password-verifier.1")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND "${program}" -user u -salt 0 -key 16 pw RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(expected "{\"username\":\"u\",\"password\":{\"type\":\"pbkdf2\",\"hash\":\"sha-256\",\"key\":\"4849d146dc4625a0488ec63f91bc8850\",\"iterations\":4096}}\n")
if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed program: status ${status}, output '${out}', errors '${err}'")
endif()

execute_process(COMMAND "${program}" -user u -iterations 1 pw RESULT_VARIABLE status OUTPUT_VARIABLE entry
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE "${PREFIX}/password" "pw\n")
execute_process(COMMAND "${verifier}" -user u "${entry}" INPUT_FILE "${PREFIX}/password" RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "Password matches\n")
  message(FATAL_ERROR "installed verifier: status ${status}, output '${out}', errors '${err}'")
endif()
file(REMOVE_RECURSE "${PREFIX}")
