# Cross builds for IBM Z Linux (s390x, big-endian) with Debian's cross
# compiler (g++-s390x-linux-gnu); tests run under qemu-s390x (qemu-user):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
#         -DQUOP_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(quop_cross_triple s390x-linux-gnu)
set(quop_cross_emulator qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
