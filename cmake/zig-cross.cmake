# What the toolchain files that cross-build with Zig share. Zig's C and C++
# compilers carry each target's system headers and C library stubs (macOS's
# libSystem, FreeBSD's libc, MinGW-w64's import libraries) and build libc++
# for the target themselves, so no sysroot is needed. Each
# cmake/<target>.cmake sets the system, the processor and quop_zig_target,
# Zig's name for the target, then includes this. Zig comes from PyPI:
#   python3 -m pip install ziglang
#   cmake -S . -B build-macos -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-macos.cmake
# The compilers are the scripts in cmake/zig/, which run `python3 -m ziglang`;
# the target reaches them as clang's --target.
set(quop_zig_tools ${CMAKE_CURRENT_LIST_DIR}/zig)
set(CMAKE_C_COMPILER ${quop_zig_tools}/cc)
set(CMAKE_CXX_COMPILER ${quop_zig_tools}/c++)
set(CMAKE_C_COMPILER_TARGET ${quop_zig_target})
set(CMAKE_CXX_COMPILER_TARGET ${quop_zig_target})
set(CMAKE_AR ${quop_zig_tools}/ar CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${quop_zig_tools}/ranlib CACHE FILEPATH "Archive indexer")
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  # Zig's resource compiler, writing an object file rather than a .res, since
  # CMake gathers the objects in an archive before the link.
  set(CMAKE_RC_COMPILER ${quop_zig_tools}/rc)
  set(CMAKE_RC_FLAGS_INIT "/:output-format coff /:target ${CMAKE_SYSTEM_PROCESSOR} /:auto-includes gnu")
  # `--` before the source, whose path begins with a slash as options may.
  set(CMAKE_RC_COMPILE_OBJECT "<CMAKE_RC_COMPILER> <DEFINES> <INCLUDES> <FLAGS> /fo <OBJECT> -- <SOURCE>")
endif()
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  # CMake wants it for shared libraries' install names; quop builds none.
  set(CMAKE_INSTALL_NAME_TOOL ${quop_zig_tools}/install_name_tool CACHE FILEPATH "")
endif()

# Zig's linker strips the executable (-s), and on macOS signs it after:
# a strip afterwards, such as cpack's, would break the signature, so there
# is none. The optimisation level at the link (-Os) is the one Zig builds
# its own libraries for the target with (compiler-rt, MinGW-w64's runtime,
# libc++ for the unit tests), not the one quop is compiled with: the
# smallest builds them fastest, on a machine's first build.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s -Os")
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL_INIT "-s -Os")
set(CMAKE_STRIP "" CACHE FILEPATH "No strip: Zig's linker strips")

# No path of the checkout reaches the executable, so that two checkouts
# build the same bytes; then, for C++, what the target's file adds
# (quop_zig_flags). The flags are a command line, so the path is quoted
# for a checkout whose path has blanks.
# Set, not appended: CMake reads this file more than once.
get_filename_component(quop_zig_checkout ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(quop_zig_prefix_map "\"-ffile-prefix-map=${quop_zig_checkout}/=\"")
set(CMAKE_C_FLAGS_INIT "${quop_zig_prefix_map}")
set(CMAKE_CXX_FLAGS_INIT "${quop_zig_prefix_map} ${quop_zig_flags}")

# Zig's compiler runtime leaves the processor features unset that
# __builtin_cpu_supports reads; src/listing/kernels/x86_cpu_model.cpp finds
# them instead.
set(QUOP_FILL_CPU_MODEL ON)
# Zig builds libc++ for the target at the first link that takes it, which
# costs a minute or more; quop needs none, only the unit tests do. The
# checks that configuring makes compile alone, without a link.
set(QUOP_NO_CXX_LIBRARY ON)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Nothing of the build host's: Zig supplies the target's headers and libraries.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
