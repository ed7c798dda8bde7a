# The whole-line kernels: the one list of them, which processors run each,
# and QUOP_KERNELS, the ones built in. Included by the top level; the
# tests and the benchmarks ask quop_target_kernels which ones to run.

# Each kernel, best last, as the kernel table holds them: its source is
# src/listing/kernels/<name>.cpp and its row <name>_kernel.
set(quop_kernel_names scalar ssse3 avx2 avx512 neon)
# The processors (CMAKE_SYSTEM_PROCESSOR) whose builds hold each; none
# given: every processor. Elsewhere its file builds a row that never runs.
set(quop_x86_64_processors "^(x86_64|AMD64|amd64)$")
set(quop_aarch64_processors "^(aarch64|arm64|ARM64)$")
set(quop_kernel_processors_ssse3 "${quop_x86_64_processors}")
set(quop_kernel_processors_avx2 "${quop_x86_64_processors}")
set(quop_kernel_processors_avx512 "${quop_x86_64_processors}")
set(quop_kernel_processors_neon "${quop_aarch64_processors}")

# quop_target_kernels(<variable> <kernel>...): those of the kernels that a
# build for this target's processor holds, in their order.
function(quop_target_kernels variable)
  set(kernels)
  foreach(kernel IN LISTS ARGN)
    set(processors "${quop_kernel_processors_${kernel}}")
    if(processors STREQUAL "" OR CMAKE_SYSTEM_PROCESSOR MATCHES "${processors}")
      list(APPEND kernels ${kernel})
    endif()
  endforeach()
  set(${variable} ${kernels} PARENT_SCOPE)
endfunction()

# The kernels built in, each only where the target processor has it; a
# kernel left out keeps its row in the table, marked as not built, and is
# never chosen. The portable one stays in every build: it is what a
# processor without the others runs.
set(QUOP_KERNELS "${quop_kernel_names}" CACHE STRING
    "Whole-line kernels to build in, a list of: ${quop_kernel_names} (scalar always)")
foreach(kernel IN LISTS QUOP_KERNELS)
  if(NOT kernel IN_LIST quop_kernel_names)
    list(JOIN quop_kernel_names ", " known)
    message(FATAL_ERROR "QUOP_KERNELS: there is no kernel \"${kernel}\"; the kernels are ${known}, "
                        "given as a list separated by semicolons, such as \"scalar;ssse3;avx2\"")
  endif()
endforeach()
if(NOT scalar IN_LIST QUOP_KERNELS)
  message(FATAL_ERROR "QUOP_KERNELS: \"${QUOP_KERNELS}\" leaves out scalar, the kernel for "
                      "processors that have none of the others; add it to the list")
endif()

# Every kernel's source, and QUOP_WITHOUT_<NAME>_KERNEL for each one this
# build leaves out, which the file's guard honours.
quop_target_kernels(quop_built_kernels ${QUOP_KERNELS})
set(quop_kernel_sources)
set(quop_kernels_left_out)
foreach(kernel IN LISTS quop_kernel_names)
  list(APPEND quop_kernel_sources src/listing/kernels/${kernel}.cpp)
  if(NOT kernel IN_LIST quop_built_kernels)
    string(TOUPPER "${kernel}" name)
    list(APPEND quop_kernels_left_out QUOP_WITHOUT_${name}_KERNEL)
  endif()
endforeach()

# The kernel table's rows, best last, for kernel_table.cpp.
list(TRANSFORM quop_kernel_names REPLACE "(.+)" "row(\\1)" OUTPUT_VARIABLE quop_kernel_rows)
list(JOIN quop_kernel_rows " " quop_kernel_rows)
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/quop_kernel_rows.h" CONTENT
     "// Made by cmake/kernels.cmake: every kernel's row name, best last.\n#pragma once\n#define QUOP_KERNEL_ROWS(row) ${quop_kernel_rows}\n")
