# The manual page is kept as it is read, so it types the revision itself:
# checks that its title line and every page header in its examples show the
# build's revision.
#   cmake -DPAGE=doc/quop.1 -DREVISION=<project version> -P tests/manual_page_revision.cmake
file(STRINGS "${PAGE}" title LIMIT_COUNT 1)
string(FIND "${title}" " \"quop ${REVISION}\" " at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE}: the title line is not for quop ${REVISION}: ${title}")
endif()
file(STRINGS "${PAGE}" headers REGEX "quop r[0-9]")
foreach(line IN LISTS headers)
  string(REGEX MATCHALL "quop r[0-9.]*[0-9]" shown "${line}")
  foreach(revision IN LISTS shown)
    if(NOT revision STREQUAL "quop r${REVISION}")
      message(FATAL_ERROR "${PAGE}: an example shows ${revision}, not quop r${REVISION}: ${line}")
    endif()
  endforeach()
endforeach()
