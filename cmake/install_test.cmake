# Installs the build into a fresh prefix and runs the installed program.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DBINDIR=bin -DMANDIR=share/man -DDATADIR=share -P install_test.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" RESULT_VARIABLE status
                OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

set(program "${PREFIX}/${BINDIR}/quorvel-password-generator")
foreach(file "${program}" "${PREFIX}/${MANDIR}/man1/quorvel-password-generator.1"
             "${PREFIX}/${DATADIR}/bash-completion/completions/quorvel-password-generator")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(COMMAND "${program}" -user u -salt 0 -key 0 pw RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
set(expected "{\"username\":\"u\",\"password\":{\"type\":\"pbkdf2\",\"hash\":\"sha-256\",\"key\":\"\",\"iterations\":4096}}\n")
if(NOT status EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "installed program: status ${status}, output '${out}', errors '${err}'")
endif()
file(REMOVE_RECURSE "${PREFIX}")
