# Packages made by cpack from the install rules: `cpack` in the build folder
# makes the default generator's package, `cpack -G <generator>` any other.
# Settings every package shares come first, then each generator's own.

if(QUOP_STATIC)
  set(CPACK_GENERATOR TGZ)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
endif()
set(CPACK_PACKAGE_NAME quop)
set(CPACK_PACKAGE_VENDOR "quop")
set(CPACK_PACKAGE_CONTACT "quop maintainers <quop-maintainers@users.noreply.localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list files as hexadecimal and ASCII")
set(CPACK_PACKAGE_DESCRIPTION "quop lists files and standard input as hexadecimal and ASCII,
sixteen bytes a line with decimal positions, over any range of bytes, with
optional pagination under dated page headers.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# A umask that lets the group write must not reach the package's folders.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The archives written again so that their bytes depend on their files alone.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/reproducible_archive.cmake)

# cpack reads this file once per generator it runs; what is set here applies
# to that generator's package only.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/quop_cpack_generator_options.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} [[
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_CUSTOM_INSTALL_VARIABLES "QUOP_DEBIAN_LAYOUT=TRUE")
endif()
]])

# Debian package
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian wants the manual page and the changelog compressed, and the
# changelog and the copyright under /usr/share/doc/quop. Only cpack's install
# for a .deb sets QUOP_DEBIAN_LAYOUT; a plain install leaves the page as it is
# and installs neither file.
set(quop_debian_layout_script ${PROJECT_BINARY_DIR}/quop_debian_layout.cmake)
file(CONFIGURE OUTPUT ${quop_debian_layout_script} @ONLY CONTENT [[
if(QUOP_DEBIAN_LAYOUT)
  execute_process(COMMAND gzip -9nf "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_MANDIR@/man1/quop.1"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND gzip -9nc "@PROJECT_SOURCE_DIR@/doc/changelog"
                  OUTPUT_FILE "@PROJECT_BINARY_DIR@/changelog.gz" COMMAND_ERROR_IS_FATAL ANY)
  file(INSTALL "@PROJECT_SOURCE_DIR@/doc/copyright" "@PROJECT_BINARY_DIR@/changelog.gz"
       DESTINATION "${CMAKE_INSTALL_PREFIX}/@CMAKE_INSTALL_DOCDIR@"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
]])
install(SCRIPT ${quop_debian_layout_script})

include(CPack)
