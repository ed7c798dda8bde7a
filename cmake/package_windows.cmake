# The Windows package: `cpack -G ZIP` in a Windows build folder makes a ZIP
# of quop.exe, the README, the licence and the manual page as plain text
# (quop.txt, CR LF line ends), all in one folder. Included before
# packaging.cmake, whose include(CPack) reads what is set here.
if(NOT WIN32)
  return()
endif()

set(CPACK_GENERATOR ZIP)
# quop-<version>-win64.zip for x86-64, quop-<version>-windows-arm64.zip for
# Windows on ARM.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(ARM64|arm64|aarch64)$")
  set(CPACK_PACKAGE_FILE_NAME "quop-${PROJECT_VERSION}-windows-arm64")
endif()
# Only the files below go into the ZIP; a plain install keeps its own layout.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows_package)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)

install(TARGETS quop RUNTIME DESTINATION . COMPONENT windows_package EXCLUDE_FROM_ALL)
install(FILES README.md LICENSE DESTINATION . COMPONENT windows_package EXCLUDE_FROM_ALL)

# The manual page rendered by the build host's groff: ASCII only, without
# overstriking, so that Notepad and `type` show it as it is.
find_program(QUOP_GROFF groff)
if(NOT QUOP_GROFF)
  message(WARNING "groff not found: the Windows package leaves out the manual page")
  return()
endif()
set(quop_manual_text ${PROJECT_BINARY_DIR}/quop.txt)
set(quop_render_script ${PROJECT_BINARY_DIR}/quop_render_manual_text.cmake)
file(WRITE ${quop_render_script} [[
execute_process(COMMAND "${GROFF}" -man -mtty-char -Tascii -P-cbou "${PAGE}"
                OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
]])
add_custom_command(
  OUTPUT ${quop_manual_text}
  COMMAND ${CMAKE_COMMAND} -DGROFF=${QUOP_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/doc/quop.1
          -DOUTPUT=${quop_manual_text} -P ${quop_render_script}
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/quop.1 ${quop_render_script}
  COMMENT "Rendering the manual page as text for the Windows package")
add_custom_target(quop_manual_text ALL DEPENDS ${quop_manual_text})
install(FILES ${quop_manual_text} DESTINATION . COMPONENT windows_package EXCLUDE_FROM_ALL)
