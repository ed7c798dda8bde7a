# Cross builds for FreeBSD on 64-bit ARM (arm64) with Zig's C++ toolchain;
# they cannot run here:
#   cmake -S . -B build-freebsd-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-freebsd.cmake
set(CMAKE_SYSTEM_NAME FreeBSD)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(quop_zig_target aarch64-freebsd)
# Zig's libc++abi headers include clang's <ptrauth.h>, whose ptrauth_key
# clashes with the struct of that name in FreeBSD's <machine/proc.h> (which
# GoogleTest reaches through <sys/user.h>). Nothing here uses pointer
# authentication, so clang's header is kept out.
set(quop_zig_flags -D__PTRAUTH_H)
include(${CMAKE_CURRENT_LIST_DIR}/zig-cross.cmake)
