# Cross builds for 32-bit x86 Linux with Debian's cross compiler
# (g++-i686-linux-gnu); tests run under qemu-i386 (qemu-user):
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake \
#         -DQUOP_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_PROCESSOR i686)
set(quop_cross_triple i686-linux-gnu)
set(quop_cross_emulator qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
