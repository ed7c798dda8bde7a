# Cross builds for 32-bit ARM Linux with hard float (Debian's armhf) with
# Debian's cross compiler (g++-arm-linux-gnueabihf); tests run under qemu-arm
# (qemu-user):
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake \
#         -DQUOP_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(quop_cross_triple arm-linux-gnueabihf)
set(quop_cross_emulator qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
