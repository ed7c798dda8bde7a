// What the x86 kernels share before their instructions: whether the file
// is built for them, and whether this processor and its system run them.
#pragma once

#include "listing/kernels/kernel.h"

// Elsewhere an x86 kernel's file builds its table row alone, one that
// never runs.
#if defined(__x86_64__)
#define QUOP_X86_64 1  // the x86 kernels keep 64-bit words in general registers
#endif

#ifdef QUOP_X86_64

namespace quop {

// For the kernels' runs_here. Where the compiler runtime cannot find these
// features, x86_cpu_model.cpp finds them in its place.
enum class X86Instructions { ssse3, avx2, avx512 };
template <X86Instructions instructions>
bool x86_runs_here() {
  __builtin_cpu_init();  // this may run from a static initializer, before the library's own
  switch (instructions) {
    case X86Instructions::ssse3:
      return __builtin_cpu_supports("ssse3");
    case X86Instructions::avx2:
      return __builtin_cpu_supports("avx2");
    case X86Instructions::avx512:
      // libgcc and compiler-rt report AVX-512 only where XCR0 shows that
      // the system saves the opmask and ZMM registers.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  }
  return false;
}

}  // namespace quop

#endif
