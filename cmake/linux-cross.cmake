# Cross-builds for Linux on another processor with Debian's cross compilers
# (g++-aarch64-linux-gnu, g++-s390x-linux-gnu), static, so that the programs
# run under qemu's user-mode emulation without a sysroot:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake -DQPG_CROSS_TRIPLET=aarch64-linux-gnu
#         [-DQPG_CROSS_PREFIX=folder with include/ and lib/ of further libraries built for the target]
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QPG_CROSS_TRIPLET QPG_CROSS_PREFIX)
if(NOT QPG_CROSS_TRIPLET)
  message(FATAL_ERROR "QPG_CROSS_TRIPLET names the target, e.g. aarch64-linux-gnu or s390x-linux-gnu")
endif()
set(CMAKE_SYSTEM_NAME Linux)
string(REGEX MATCH "^[^-]+" CMAKE_SYSTEM_PROCESSOR "${QPG_CROSS_TRIPLET}")

set(CMAKE_C_COMPILER ${QPG_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${QPG_CROSS_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QPG_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program static (the project links them -static-pie where the
# toolchain can, and that must not meet -static on the same command line).
set(QPG_STATIC_EVERY_PROGRAM ON)
if(QPG_CROSS_PREFIX)
  set(CMAKE_CXX_FLAGS_INIT "-isystem ${QPG_CROSS_PREFIX}/include")
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${QPG_CROSS_PREFIX}/lib")
endif()
# g++ 12 for s390x reports -Wrestrict inside std::string's own concatenation
# of a literal and a temporary (a known false positive of that release); it
# would fail a build that treats warnings as errors.
string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-restrict")
