// The kernels, and the one this processor runs best, chosen at start.
#pragma once

#include "listing/kernels/kernel.h"

namespace quop {

// Every kernel, best last, whether or not this processor runs it; tests and
// benchmarks take them all from here.
extern const WholeLinesKernel* const whole_lines_kernels[];
extern const int whole_lines_kernel_count;

inline bool kernel_runs_here(const WholeLinesKernel& kernel) {
  return kernel.format != nullptr && kernel.runs_here();
}

// The kernel of that name, or null.
const WholeLinesKernel* kernel_named(const char* name);

// The best kernel this processor runs, chosen at start. Null lists every
// line through the plain column-by-column path.
extern const WholeLinesKernel* whole_lines_kernel;

}  // namespace quop
