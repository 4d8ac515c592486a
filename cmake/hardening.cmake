# The hardening every build carries, each part where the compiler and the
# linker take it (cmake/hardening_test.sh checks the programs for it):
# a stack protector, the C library's checked string and memory functions
# (_FORTIFY_SOURCE), stack-clash probes, Intel CET's branch markers on
# x86-64, every function bound at start, and position independent
# programs, the static ones linked -static-pie.
#   QPG_STATIC_LINK        how a static program is linked: -static-pie, or
#                          -static where the toolchain cannot do the first
#   qpg_link_statically(target)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

check_cxx_compiler_flag(-fstack-protector-strong QPG_HAVE_STACK_PROTECTOR)
if(QPG_HAVE_STACK_PROTECTOR)
  # Linked too: MinGW's protector lives in libssp, which it links only then.
  add_compile_options(-fstack-protector-strong)
  add_link_options(-fstack-protector-strong)
endif()
# (Windows probes every large stack frame of its own accord.)
if(NOT WIN32)
  check_cxx_compiler_flag(-fstack-clash-protection QPG_HAVE_STACK_CLASH_PROTECTION)
  if(QPG_HAVE_STACK_CLASH_PROTECTION)
    add_compile_options(-fstack-clash-protection)
  endif()
endif()
# Windows does not enforce the branch markers (it has its own guard).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND NOT WIN32)
  check_cxx_compiler_flag(-fcf-protection QPG_HAVE_CF_PROTECTION)
  if(QPG_HAVE_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
endif()

# Level 3 needs glibc 2.34 and g++ 12 (or clang 9), and glibc's headers
# decide it: with an older compiler they warn and take level 2. MinGW's
# headers know levels up to 2. The -U first: a second definition, from a
# distribution's flags or its compiler, would be an error under warnings as
# errors. The sanitizers check more than it does and do not go with it, and
# without optimization it does nothing but warn.
if(NOT QPG_SANITIZE AND NOT QPG_FUZZ)
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3")
  check_cxx_source_compiles([[
    #include <cstdio>
    #if !defined __USE_FORTIFY_LEVEL || __USE_FORTIFY_LEVEL != 3
    #error no _FORTIFY_SOURCE=3
    #endif
    int main() {}]] QPG_HAVE_FORTIFY_SOURCE_3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(QPG_HAVE_FORTIFY_SOURCE_3)
    set(fortify_level 3)
  else()
    set(fortify_level 2)
  endif()
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=${fortify_level}>)
endif()

# A Windows program is relocatable by itself (the linker marks it
# DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT), and static by its toolchain
# file.
if(WIN32)
  set(QPG_STATIC_LINK -static)
  function(qpg_link_statically target)
    target_link_options(${target} PRIVATE ${QPG_STATIC_LINK})
  endfunction()
  return()
endif()

# Every function bound at start: a lazily bound one is bound by the dynamic
# linker at its first call, which saves the vector registers on the stack,
# and those can still hold password bytes from the string functions. That
# holds for the test programs as much as for the commands, and costs nothing
# in a static program, which has no such binding. (Windows binds its
# imports at load time.)
check_linker_flag(CXX "LINKER:-z,relro,-z,now" QPG_LINKER_BINDS_NOW)
if(QPG_LINKER_BINDS_NOW)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

check_cxx_compiler_flag(-fPIE QPG_HAVE_PIE)
if(QPG_HAVE_PIE)
  add_compile_options(-fPIE)
endif()
# -static-pie is tried on a real program: the flag alone passes where the
# link fails (no rcrt1.o, as in Debian 12's s390x cross toolchain). It must
# never meet -static, with which it fails to link, nor be followed by -pie,
# which makes the program dynamic again.
set(CMAKE_REQUIRED_FLAGS -fPIE)
set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
check_cxx_source_compiles([[
  #include <cstdio>
  int main() { std::puts(""); }]] QPG_LINKS_STATIC_PIE)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(QPG_LINKS_STATIC_PIE)
  set(QPG_STATIC_LINK -static-pie)
else()
  set(QPG_STATIC_LINK -static)
endif()

# Every executable: static where the toolchain file asks for it for all of
# them (QPG_STATIC_EVERY_PROGRAM) or where qpg_link_statically says so,
# position independent otherwise.
check_linker_flag(CXX -pie QPG_LINKS_PIE)
if(QPG_LINKS_PIE)
  set(dynamic_link -pie)
endif()
set(static_program "$<OR:$<BOOL:${QPG_STATIC_EVERY_PROGRAM}>,$<BOOL:$<TARGET_PROPERTY:QPG_STATIC_PROGRAM>>>")
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:$<IF:${static_program},${QPG_STATIC_LINK},${dynamic_link}>>")

function(qpg_link_statically target)
  set_target_properties(${target} PROPERTIES QPG_STATIC_PROGRAM ON)
endfunction()
