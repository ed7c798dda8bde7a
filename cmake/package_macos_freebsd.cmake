# The macOS and FreeBSD packages: `cpack` in a build for either makes
# quop-<version>-macos-<processor>.tar.gz or
# quop-<version>-freebsd-<processor>.tar.gz, which holds the executable,
# the manual page and the licence under one folder, as the static Linux
# package does. Included before packaging.cmake, whose include(CPack) writes
# these settings out.
if(CMAKE_SYSTEM_NAME STREQUAL "Darwin")
  set(quop_package_system macos)
elseif(CMAKE_SYSTEM_NAME STREQUAL "FreeBSD")
  set(quop_package_system freebsd)
else()
  return()
endif()

# Each system's own name for 64-bit ARM (uname -m gives arm64 on both);
# x86-64 as the Linux packages name it, whatever the system calls it.
set(quop_package_processor ${CMAKE_SYSTEM_PROCESSOR})
if(quop_package_processor MATCHES "^(aarch64|arm64|ARM64)$")
  if(quop_package_system STREQUAL "macos")
    set(quop_package_processor arm64)
  else()
    set(quop_package_processor aarch64)
  endif()
elseif(quop_package_processor MATCHES "^(x86_64|amd64|AMD64)$")
  set(quop_package_processor x86_64)
endif()

set(CPACK_GENERATOR TGZ)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(CPACK_PACKAGE_FILE_NAME "quop-${PROJECT_VERSION}-${quop_package_system}-${quop_package_processor}")
