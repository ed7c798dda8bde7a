# Run by cpack after it has made a package (CPACK_POST_BUILD_SCRIPTS in
# packaging.cmake), with CPACK_PACKAGE_FILES naming what it made.
#
# CMake 3.25's archive generators write a .tar.gz's and a .zip's entries in
# the order the file system lists them, owned by whoever runs cpack, and a
# ZIP's times in the local time zone. This writes each .tar.gz and .zip again
# from its own contents: entries sorted by name, owned by 0:0, read and write
# for the owner and read for everyone (execute kept where it was), no
# extended attributes, times at SOURCE_DATE_EPOCH when it is set, and no
# time in the gzip header. The same files then give the same bytes wherever
# and whenever they are packaged. A .deb needs none of it: its generator
# sorts its entries, gives them to root and takes SOURCE_DATE_EPOCH itself.
#
# Needs GNU tar and gzip, and Info-ZIP's zip for a .zip (Debian package zip).

set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch STREQUAL "" AND NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a count of seconds: ${epoch}")
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.tar\\.gz$")
    set(format tgz)
  elseif(package MATCHES "\\.zip$")
    set(format zip)
  else()
    continue()
  endif()

  set(contents "${package}.contents")
  file(REMOVE_RECURSE "${contents}")
  file(MAKE_DIRECTORY "${contents}")
  file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${contents}")
  # The modes as a umask of 022 gives them, whatever the packager's umask.
  execute_process(COMMAND chmod -R a+rX,u+w,go-w . WORKING_DIRECTORY "${contents}"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(GLOB tops RELATIVE "${contents}" "${contents}/*")
  list(SORT tops)

  if(format STREQUAL tgz)
    set(times)
    if(NOT epoch STREQUAL "")
      set(times "--mtime=@${epoch}")
    endif()
    execute_process(
      COMMAND tar --sort=name --format=gnu --owner=0 --group=0 --numeric-owner ${times} -cf - ${tops}
      COMMAND gzip -9n
      WORKING_DIRECTORY "${contents}" OUTPUT_FILE "${package}.new" COMMAND_ERROR_IS_FATAL ANY)
  else()
    find_program(QUOP_ZIP zip)
    if(NOT QUOP_ZIP)
      message(FATAL_ERROR "zip is missing (Debian package zip): it writes ${package} again, reproducibly")
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${contents}" "${contents}/*")
    list(SORT files)
    if(NOT epoch STREQUAL "")
      execute_process(COMMAND touch -h -d "@${epoch}" ${files} WORKING_DIRECTORY "${contents}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
    # -X leaves out the owner and the extra time fields; a ZIP's own times
    # are local times, taken here in UTC.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${QUOP_ZIP} -X -D -9 -q "${package}.new" ${files}
                    WORKING_DIRECTORY "${contents}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  file(RENAME "${package}.new" "${package}")
  file(REMOVE_RECURSE "${contents}")
endforeach()
