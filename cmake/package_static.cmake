# The static build's package: in a build configured with -DQUOP_STATIC=ON,
# `cpack -G TGZ` makes quop-<version>-linux-<processor>-static.tar.gz, which
# holds the executable, the manual page and the licence under one folder.
# Included before cmake/packaging.cmake, whose include(CPack) writes these
# settings out.

if(NOT QUOP_STATIC)
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR "QUOP_STATIC makes a static Linux executable; ${CMAKE_SYSTEM_NAME} has none")
endif()

# A toolchain file that names only the system and the compilers leaves the
# processor unset; the compiler knows its target.
set(quop_static_processor ${CMAKE_SYSTEM_PROCESSOR})
if(CMAKE_CXX_COMPILER_TARGET)
  set(quop_compiler_target ${CMAKE_CXX_COMPILER_TARGET})
else()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE quop_compiler_target
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(quop_compiler_target MATCHES "^([^-]+)-")
  set(quop_static_processor ${CMAKE_MATCH_1})
endif()
# Little-endian 32-bit ARM goes by Debian's names, which tell the float ABI:
# arm-linux-gnueabihf makes armhf, arm-linux-gnueabi armel.
if(quop_compiler_target MATCHES "^arm(v[0-9]+[a-z]*)?-.*eabihf$")
  set(quop_static_processor armhf)
elseif(quop_compiler_target MATCHES "^arm(v[0-9]+[a-z]*)?-.*eabi$")
  set(quop_static_processor armel)
endif()
if(NOT quop_static_processor)
  message(FATAL_ERROR "QUOP_STATIC: cannot tell the target processor; set CMAKE_SYSTEM_PROCESSOR")
endif()

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PACKAGE_FILE_NAME "quop-${PROJECT_VERSION}-linux-${quop_static_processor}-static")
