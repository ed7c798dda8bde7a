# Cross builds for 64-bit RISC-V Linux with Debian's cross compiler
# (g++-riscv64-linux-gnu); tests run under qemu-riscv64 (qemu-user):
#   cmake -S . -B build-riscv64 -DCMAKE_TOOLCHAIN_FILE=cmake/riscv64-linux-gnu.cmake \
#         -DQUOP_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(quop_cross_triple riscv64-linux-gnu)
set(quop_cross_emulator qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
