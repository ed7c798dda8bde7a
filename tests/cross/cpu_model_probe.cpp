// Prints what quop finds of this processor at start: the answers of
// __builtin_cpu_supports for the features the x86 kernels ask for, and the
// kernel chosen. tests/cross/zig.sh builds it with a compiler runtime that
// finds the features itself and with Zig's, in whose place
// src/listing/kernels/x86_cpu_model.cpp finds them (QUOP_FILL_CPU_MODEL),
// and compares the two.
#include <cstdio>

#include "listing/kernels/kernel_table.h"

int main() {
  __builtin_cpu_init();
  std::printf("ssse3 %d avx2 %d avx512f %d avx512bw %d avx512vl %d avx512vbmi %d\n",
              __builtin_cpu_supports("ssse3") != 0, __builtin_cpu_supports("avx2") != 0,
              __builtin_cpu_supports("avx512f") != 0, __builtin_cpu_supports("avx512bw") != 0,
              __builtin_cpu_supports("avx512vl") != 0, __builtin_cpu_supports("avx512vbmi") != 0);
  const quop::WholeLinesKernel* kernel = quop::whole_lines_kernel;
  std::printf("kernel %s\n", kernel != nullptr ? kernel->name : "none");
  return 0;
}
