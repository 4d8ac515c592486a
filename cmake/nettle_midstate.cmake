# Whether nettle's sha256_ctx holds what crypto/pbkdf2.cc's midstate loop
# relies on: cmake/nettle_midstate_check.cc, built against the nettle found
# and run once at configure time, through CMAKE_CROSSCOMPILING_EMULATOR in a
# cross build. Where it does not hold, the build falls back to nettle's
# HMAC functions: the same keys, each iteration slower. A cross build with
# no emulator installed cannot run the check, and takes the loop only for
# the nettle versions the check held for.
#   QPG_NETTLE_MIDSTATE   ON where the midstate loop is built
# (after nettle is found: NETTLE_VERSION, and NETTLE_INCLUDE_DIRS with
# NETTLE_STATIC_LIBRARY or PkgConfig::NETTLE)
set(qpg_check ${CMAKE_CURRENT_LIST_DIR}/nettle_midstate_check.cc)
set(qpg_check_folder ${CMAKE_BINARY_DIR}/nettle-midstate-check)
if(QPG_STATIC)
  # Static, so that it runs under an emulator without the target's libraries.
  set(qpg_check_options CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${NETTLE_INCLUDE_DIRS}"
                        LINK_LIBRARIES ${NETTLE_STATIC_LIBRARY} LINK_OPTIONS -static)
else()
  set(qpg_check_options LINK_LIBRARIES PkgConfig::NETTLE)
endif()

# A cross build runs it through its emulator, where that is installed.
set(qpg_check_runs ON)
if(CMAKE_CROSSCOMPILING)
  set(qpg_check_runs OFF)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 qpg_emulator)
    find_program(qpg_emulator_path ${qpg_emulator} NO_CACHE)
    if(qpg_emulator_path)
      set(qpg_check_runs ON)
    endif()
  endif()
endif()

set(QPG_NETTLE_MIDSTATE OFF)
if(NOT qpg_check_runs)
  try_compile(qpg_check_compiled ${qpg_check_folder} ${qpg_check} ${qpg_check_options}
              COMPILE_DEFINITIONS -DQPG_CHECK_VERSION_ONLY)
  if(qpg_check_compiled)
    set(QPG_NETTLE_MIDSTATE ON)
    message(STATUS "nettle ${NETTLE_VERSION}: the midstate PBKDF2 loop, taken on its version "
                   "(the check runs here only through an installed CMAKE_CROSSCOMPILING_EMULATOR)")
  else()
    string(CONCAT qpg_reason "the check cannot run here without an installed CMAKE_CROSSCOMPILING_EMULATOR, "
                  "and its version is not one the check held for")
  endif()
else()
  try_run(qpg_check_status qpg_check_compiled ${qpg_check_folder} ${qpg_check} ${qpg_check_options}
          COMPILE_OUTPUT_VARIABLE qpg_check_output RUN_OUTPUT_VARIABLE qpg_check_run_output)
  if(NOT qpg_check_compiled)
    string(REGEX MATCHALL "[^\n]*error[^\n]*" qpg_errors "${qpg_check_output}")
    list(JOIN qpg_errors "\n" qpg_errors)
    set(qpg_reason "the check does not compile against it:\n${qpg_errors}")
  elseif(qpg_check_status STREQUAL "0")
    set(QPG_NETTLE_MIDSTATE ON)
    message(STATUS "nettle ${NETTLE_VERSION}: the midstate PBKDF2 loop, its check passed")
  else()
    string(STRIP "${qpg_check_run_output}" qpg_check_run_output)
    set(qpg_reason "the check failed (${qpg_check_status}):\n${qpg_check_run_output}")
  endif()
endif()
if(NOT QPG_NETTLE_MIDSTATE)
  message(WARNING "nettle ${NETTLE_VERSION}'s sha256_ctx is not known to hold what the midstate PBKDF2 loop relies on "
                  "(cmake/nettle_midstate_check.cc): ${qpg_reason}\n"
                  "Building PBKDF2 on nettle's HMAC functions instead: the same keys, each iteration slower.")
endif()
