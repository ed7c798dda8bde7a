# The checks of QUOP_KERNELS that need a configuration of their own, run by
# ctest (tests/CMakeLists.txt):
#   CHECK=portable_alone: a build given scalar alone holds no other kernel
#     and chooses scalar on any processor;
#   CHECK=rejected: each wrong list below stops the configuration, saying why.
# SOURCE is the project, BINARY a folder for the builds, GENERATOR,
# MAKE_PROGRAM and COMPILER the calling build's, WARNINGS_AS_ERRORS its
# QUOP_WARNINGS_AS_ERRORS.

function(configure folder kernels)  # leaves the status and the output in configure_status, configure_output
  file(REMOVE_RECURSE "${folder}")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${folder}" -G "${GENERATOR}"
            "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}" "-DCMAKE_CXX_COMPILER=${COMPILER}"
            -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
            "-DQUOP_WARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}" "-DQUOP_KERNELS=${kernels}"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(configure_status "${status}" PARENT_SCOPE)
  set(configure_output "${output}" PARENT_SCOPE)
endfunction()

if(CHECK STREQUAL "portable_alone")
  set(folder "${BINARY}/portable_alone")
  configure("${folder}" scalar)
  if(NOT configure_status EQUAL 0)
    message(FATAL_ERROR "QUOP_KERNELS=scalar does not configure:\n${configure_output}")
  endif()
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  execute_process(COMMAND "${CMAKE_COMMAND}" --build "${folder}" --target quop_kernel_choice --parallel ${cores}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "QUOP_KERNELS=scalar does not build:\n${output}")
  endif()
  # Fails where another kernel is built, or the choice is not the best built.
  execute_process(COMMAND "${folder}/quop_kernel_choice" scalar
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  message("${output}")
  if(NOT status EQUAL 0 OR NOT output MATCHES "\nchosen: scalar\n")
    message(FATAL_ERROR "QUOP_KERNELS=scalar: not the portable kernel alone")
  endif()
  file(REMOVE_RECURSE "${folder}")
elseif(CHECK STREQUAL "rejected")
  # A list and what the configuration says of it; "|" stands for ";".
  set(cases
    "scalar|avx3=there is no kernel \"avx3\""
    "scalar,ssse3=there is no kernel \"scalar,ssse3\""
    "scalar|AVX2=there is no kernel \"AVX2\""
    "ssse3|avx2=leaves out scalar"
    "=leaves out scalar")
  set(number 0)
  foreach(case IN LISTS cases)
    string(FIND "${case}" "=" split)
    string(SUBSTRING "${case}" 0 ${split} kernels)
    math(EXPR after "${split} + 1")
    string(SUBSTRING "${case}" ${after} -1 expected)
    string(REPLACE "|" ";" kernels "${kernels}")
    math(EXPR number "${number} + 1")
    configure("${BINARY}/rejected_${number}" "${kernels}")
    string(FIND "${configure_output}" "QUOP_KERNELS: " said)
    string(FIND "${configure_output}" "${expected}" explained)
    if(configure_status EQUAL 0 OR said EQUAL -1 OR explained EQUAL -1)
      message(FATAL_ERROR "QUOP_KERNELS=\"${kernels}\": expected a stop saying '${expected}', "
                          "got status ${configure_status}:\n${configure_output}")
    endif()
    file(REMOVE_RECURSE "${BINARY}/rejected_${number}")
  endforeach()
  message("${number} wrong lists rejected")
else()
  message(FATAL_ERROR "CHECK must be portable_alone or rejected")
endif()
