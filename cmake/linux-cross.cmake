# What the Linux cross toolchain files share. Each cmake/<triple>.cmake sets
# the processor, quop_cross_triple and quop_cross_emulator, then includes
# this: Debian's cross compiler <triple>-g++ (g++-<triple>), its sysroot
# /usr/<triple>, and the emulator (qemu-user) that runs the tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${quop_cross_triple}-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR ${quop_cross_emulator} -L /usr/${quop_cross_triple})

# Headers and libraries from the target's sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${quop_cross_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
