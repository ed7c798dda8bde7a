# Cross-builds quop.exe for 64-bit Windows with MinGW-w64 (Debian:
# g++-mingw-w64-x86-64-posix):
#   cmake -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quop_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quop_mingw_prefix}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quop_mingw_prefix}-g++-posix)
set(CMAKE_RC_COMPILER ${quop_mingw_prefix}-windres)

# Libraries and headers come from the MinGW sysroot only; programs run
# during the build come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${quop_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
