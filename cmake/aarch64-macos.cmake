# Cross builds for macOS on Apple silicon (arm64, macOS 11 and later) with
# Zig's C++ toolchain; they cannot run here:
#   cmake -S . -B build-macos-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-macos.cmake
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(quop_zig_target aarch64-macos.11.0)
# Under C++20 clang reports modules, and macOS's <math.h> then asks
# <float.h> for INFINITY and NAN alone; libc++'s <float.h> keeps its include
# guard from that visit, and a later <float.h> (GoogleTest's) would find no
# FLT_MAX. Nothing here uses C++20 modules.
set(quop_zig_flags -fno-cxx-modules)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
