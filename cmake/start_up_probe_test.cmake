# Checks that no program carries libgcc's processor probe (the constructor
# that __builtin_cpu_supports links in), which would run a dozen CPUIDs on
# every start, each one a trap on a virtual machine:
#   cmake -DNM=nm "-DPROGRAMS=program;..." -P start_up_probe_test.cmake
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${NM} ${program} RESULT_VARIABLE status OUTPUT_VARIABLE symbols ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${program}: ${errors}")
  endif()
  # A program without its symbols would pass unseen.
  if(NOT symbols MATCHES "[ \n][Tt] _?main\n")
    message(FATAL_ERROR "no symbol table to check: ${program}")
  endif()
  string(REGEX MATCHALL "[^ \n]*__cpu_(indicator_init|model)[^\n]*" found "${symbols}")
  if(found)
    message(FATAL_ERROR "libgcc's processor probe is linked in (${found}): ${program}")
  endif()
endforeach()
list(LENGTH PROGRAMS checked)
message(STATUS "${checked} programs checked")
