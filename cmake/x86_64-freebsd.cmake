# Cross builds for FreeBSD on x86-64 (amd64) with Zig's C++ toolchain; they
# cannot run here:
#   cmake -S . -B build-freebsd-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-freebsd.cmake
set(CMAKE_SYSTEM_NAME FreeBSD)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(quop_zig_target x86_64-freebsd)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
