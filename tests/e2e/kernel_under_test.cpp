// With QUOP_TEST_KERNEL set, the end-to-end tests run against quop with
// that kernel; where this processor lacks it, every test is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "listing/kernels/kernel_table.h"

namespace quop_test {
namespace {

class KernelUnderTest : public testing::Environment {
 public:
  void SetUp() override {
    const char* name = getenv("QUOP_TEST_KERNEL");
    if (name == nullptr || strcmp(name, "plain") == 0) return;
    const quop::WholeLinesKernel* kernel = quop::kernel_named(name);
    ASSERT_NE(kernel, nullptr) << "no kernel named " << name;
    if (kernel->format == nullptr) {
      GTEST_SKIP() << "the " << name << " kernel not run: not built for this processor";
    }
    if (!quop::kernel_runs_here(*kernel)) {
      GTEST_SKIP() << "the " << name << " kernel not run: this processor lacks its instructions";
    }
  }
};

const testing::Environment* const kernel_under_test =
    testing::AddGlobalTestEnvironment(new KernelUnderTest);

}  // namespace
}  // namespace quop_test
