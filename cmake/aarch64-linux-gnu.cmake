# Cross builds for 64-bit ARM Linux with Debian's cross compiler
# (g++-aarch64-linux-gnu); tests run under qemu-aarch64 (qemu-user):
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DQUOP_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(quop_cross_triple aarch64-linux-gnu)
set(quop_cross_emulator qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
