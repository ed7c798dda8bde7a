// Puts back what a test changes of the program's run-wide state however the
// test ends, a failed assertion included: the run-wide values, the page
// state, the chosen kernel and the working folder.
#pragma once

#include <filesystem>

#include "listing/kernels/kernel_table.h"
#include "listing/pages.h"
#include "run_settings.h"

namespace quop {

class RunStateGuard {
 public:
  RunStateGuard() = default;
  ~RunStateGuard() {
    paginate = paginate_;
    first_header_pending = first_header_pending_;
    exit_status = exit_status_;
    whole_lines_kernel = kernel_;
    page_state = pages_;
    std::error_code ignored;
    std::filesystem::current_path(folder_, ignored);
  }
  RunStateGuard(const RunStateGuard&) = delete;
  RunStateGuard& operator=(const RunStateGuard&) = delete;

 private:
  int paginate_ = paginate;
  int first_header_pending_ = first_header_pending;
  int exit_status_ = exit_status;
  const WholeLinesKernel* kernel_ = whole_lines_kernel;
  PageState pages_ = page_state;
  std::filesystem::path folder_ = std::filesystem::current_path();
};

}  // namespace quop
