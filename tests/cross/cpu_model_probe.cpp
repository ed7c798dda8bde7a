// Prints what quop finds of this processor at start: the answers of
// __builtin_cpu_supports for the features the x86 kernels ask for, and the
// kernel chosen. tests/cross/zig.sh builds it with a compiler runtime that
// finds the features itself and with Zig's, in whose place
// src/listing/kernels/x86_cpu_model.cpp finds them (QUOP_FILL_CPU_MODEL),
// and compares the two. Given a kernel's name, it fails (status 1) where
// another is chosen: the release tests run it so under emulated processors
// (tests/CMakeLists.txt).
//
//   cpu_model_probe [EXPECTED_KERNEL]
#include <cstdio>
#include <cstring>

#include "listing/kernels/kernel_table.h"

int main(int argc, char** argv) {
  __builtin_cpu_init();
  std::printf("ssse3 %d avx2 %d avx512f %d avx512bw %d avx512vl %d avx512vbmi %d\n",
              __builtin_cpu_supports("ssse3") != 0, __builtin_cpu_supports("avx2") != 0,
              __builtin_cpu_supports("avx512f") != 0, __builtin_cpu_supports("avx512bw") != 0,
              __builtin_cpu_supports("avx512vl") != 0, __builtin_cpu_supports("avx512vbmi") != 0);
  const quop::WholeLinesKernel* kernel = quop::whole_lines_kernel;
  const char* chosen = kernel != nullptr ? kernel->name : "none";
  std::printf("kernel %s\n", chosen);
  if (argc > 1 && std::strcmp(chosen, argv[1]) != 0) {
    std::fprintf(stderr, "expected the %s kernel on this processor\n", argv[1]);
    return 1;
  }
  return 0;
}
