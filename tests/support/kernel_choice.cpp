// Shows which whole-line kernels a build holds and the one it chooses on
// this processor, as quop chooses at start:
//   scalar: built, runs here
//   avx2: not built
//   chosen: scalar
// Given kernel names, it also fails (status 1) when a kernel it was not
// given is built, or when the choice is not the best built one that runs
// here: tests/kernels_option.cmake checks QUOP_KERNELS with it, and
// bench/run.sh each of its builds.
//
//   quop_kernel_choice [NAME...]
#include <cstdio>
#include <cstring>

#include "listing/kernels/kernel_table.h"

namespace {

bool given(const char* name, int count, char** names) {
  for (int n = 0; n < count; ++n) {
    if (strcmp(names[n], name) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quop;
  const bool checked = argc > 1;
  bool right = true;
  const WholeLinesKernel* best = nullptr;
  for (int k = 0; k < whole_lines_kernel_count; ++k) {
    const WholeLinesKernel& kernel = *whole_lines_kernels[k];
    const bool built = kernel.format != nullptr;
    const bool runs = kernel_runs_here(kernel);
    if (runs) best = &kernel;
    printf("%s: %s\n", kernel.name,
           !built ? "not built"
           : runs ? "built, runs here"
                  : "built, not run here");
    if (checked && built && !given(kernel.name, argc - 1, argv + 1)) {
      fprintf(stderr, "%s is built, though not asked for\n", kernel.name);
      right = false;
    }
  }
  printf("chosen: %s\n", whole_lines_kernel == nullptr ? "none" : whole_lines_kernel->name);
  if (whole_lines_kernel != best) {
    fprintf(stderr, "the best kernel that runs here is %s\n",
            best == nullptr ? "none" : best->name);
    right = false;
  }
  return right ? 0 : 1;
}
