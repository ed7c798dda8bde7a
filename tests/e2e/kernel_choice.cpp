// With QUOP_TEST_KERNEL set, the end-to-end tests run against quop with
// that kernel; where this processor lacks it, every test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "listing/whole_lines.h"

namespace quop_test {
namespace {

class KernelChoice : public testing::Environment {
 public:
  void SetUp() override {
    const char* name = getenv("QUOP_TEST_KERNEL");
    if (name == nullptr || strcmp(name, "plain") == 0) return;
    for (int k = 0; k < quop::whole_lines_kernel_count; ++k) {
      const quop::WholeLinesKernel& kernel = *quop::whole_lines_kernels[k];
      if (strcmp(kernel.name, name) != 0) continue;
      if (!quop::kernel_runs_here(kernel)) {
        GTEST_SKIP() << "the " << name << " kernel does not run on this processor: not run";
      }
      return;
    }
    FAIL() << "no kernel named " << name;
  }
};

const testing::Environment* const kernel_choice =
    testing::AddGlobalTestEnvironment(new KernelChoice);

}  // namespace
}  // namespace quop_test
