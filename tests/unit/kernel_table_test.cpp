// The kernel table: the kernel quop runs is chosen from it.
#include "listing/kernels/kernel_table.h"

#include <gtest/gtest.h>

namespace quop {
namespace {

// quop runs the best kernel this processor runs: the table's order is the
// order of their speed, which only their names tell here.
TEST(kernel_table_test, the_fastest_kernel_that_runs_here_is_chosen) {
  const WholeLinesKernel* fastest = nullptr;
  for (const char* name : {"avx512", "avx2", "ssse3", "neon", "scalar"}) {
    const WholeLinesKernel* kernel = kernel_named(name);
    ASSERT_NE(kernel, nullptr) << name << " has no row";
    if (kernel_runs_here(*kernel)) {
      fastest = kernel;
      break;
    }
  }
  ASSERT_NE(fastest, nullptr);
  ASSERT_NE(whole_lines_kernel, nullptr);
  EXPECT_STREQ(whole_lines_kernel->name, fastest->name);
}

}  // namespace
}  // namespace quop
