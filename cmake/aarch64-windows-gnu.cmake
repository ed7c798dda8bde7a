# Cross builds quop.exe for Windows on ARM (AArch64) with Zig's C++
# toolchain and its MinGW-w64 headers and import libraries; it cannot run here:
#   cmake -S . -B build-windows-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-windows-gnu.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ARM64)
set(quop_zig_target aarch64-windows-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
