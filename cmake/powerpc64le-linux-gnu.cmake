# Cross builds for 64-bit little-endian POWER Linux (Debian's ppc64el) with
# Debian's cross compiler (g++-powerpc64le-linux-gnu); tests run under
# qemu-ppc64le (qemu-user):
#   cmake -S . -B build-ppc64el -DCMAKE_TOOLCHAIN_FILE=cmake/powerpc64le-linux-gnu.cmake \
#         -DQUOP_GTEST_SOURCE=/usr/src/googletest
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(quop_cross_triple powerpc64le-linux-gnu)
set(quop_cross_emulator qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
