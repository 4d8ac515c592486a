# The release has one version and one date: the project's version is the
# top entry of debian/changelog, each program's -version prints it, and
# every manual page is dated that entry's day.
#   cmake -DSOURCE_DIR=... -DVERSION=1.2.3 "-DPROGRAMS=path;path" -P release_version_test.cmake
cmake_minimum_required(VERSION 3.22)
file(STRINGS "${SOURCE_DIR}/debian/changelog" changelog)
list(GET changelog 0 heading)
if(NOT heading MATCHES "^quorvel-password-generator \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog: unexpected first line: ${heading}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog is at ${CMAKE_MATCH_1}, the project at ${VERSION}")
endif()

foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND "${program}" -version RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
  get_filename_component(name "${program}" NAME_WE)
  if(NOT status EQUAL 0 OR NOT printed STREQUAL "${name} ${VERSION}\n" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${program} -version: status ${status}, printed '${printed}', '${errors}' on standard error")
  endif()
endforeach()

set(date "")
foreach(line IN LISTS changelog)
  if(line MATCHES "^ -- .*>  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(months Jan January Feb February Mar March Apr April May May Jun June Jul July Aug August Sep September
               Oct October Nov November Dec December)
    list(FIND months ${CMAKE_MATCH_2} index)
    math(EXPR index "${index} + 1")
    list(GET months ${index} month)
    math(EXPR day "${CMAKE_MATCH_1}")  # without a leading zero
    set(date "${month} ${day}, ${CMAKE_MATCH_3}")
    break()
  endif()
endforeach()
if(date STREQUAL "")
  message(FATAL_ERROR "debian/changelog: no dated entry")
endif()

file(GLOB pages "${SOURCE_DIR}/*/*.1")
if(NOT pages)
  message(FATAL_ERROR "no manual page under ${SOURCE_DIR}")
endif()
foreach(page IN LISTS pages)
  file(STRINGS "${page}" dd REGEX "^\\.Dd ")
  if(NOT dd STREQUAL ".Dd ${date}")
    message(FATAL_ERROR "${page}: '${dd}', but the release ${VERSION} is of ${date}")
  endif()
endforeach()
