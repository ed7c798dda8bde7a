#include "listing/kernels/kernel_table.h"

#include <cstring>

#include "quop_kernel_rows.h"

namespace quop {

// The kernels, best last, as cmake/kernels.cmake lists them. Each file
// defines its row on every processor; where it is not built, the row never
// runs.
#define QUOP_DECLARE_ROW(kernel) extern const WholeLinesKernel kernel##_kernel;
#define QUOP_ROW_ADDRESS(kernel) &kernel##_kernel,
QUOP_KERNEL_ROWS(QUOP_DECLARE_ROW)
const WholeLinesKernel* const whole_lines_kernels[] = {QUOP_KERNEL_ROWS(QUOP_ROW_ADDRESS)};
const int whole_lines_kernel_count = sizeof whole_lines_kernels / sizeof whole_lines_kernels[0];

const WholeLinesKernel* kernel_named(const char* name) {
  for (const WholeLinesKernel* kernel : whole_lines_kernels) {
    if (strcmp(kernel->name, name) == 0) return kernel;
  }
  return nullptr;
}

namespace {

const WholeLinesKernel* best_kernel() {
  for (int k = whole_lines_kernel_count - 1; k >= 0; --k) {
    if (kernel_runs_here(*whole_lines_kernels[k])) return whole_lines_kernels[k];
  }
  return nullptr;
}

}  // namespace

// best_kernel() throws nothing; declaring it noexcept would pull in the C++ runtime.
const WholeLinesKernel* whole_lines_kernel = best_kernel();  // NOLINT(cert-err58-cpp)

}  // namespace quop
