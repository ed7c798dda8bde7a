// Puts back what a test changes of the program's run-wide state however the
// test ends, a failed assertion included: the run-wide values, the request,
// the page state, the input reader, the run planner's digits, the chosen
// kernel and the working folder.
#pragma once

#include <filesystem>
#include <memory>

#include "cli/request_parser.h"
#include "listing/input_reader.h"
#include "listing/kernels/kernel_table.h"
#include "listing/pages.h"
#include "listing/run_planner.h"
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
    the_request = request_;
    page_state = pages_;
    input_reader = *reader_;
    whole_lines_position = digits_;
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
  ListingRequest request_ = the_request;
  PageState pages_ = page_state;
  // The reader's buffer is too large for a test's stack.
  std::unique_ptr<InputReader> reader_ = std::make_unique<InputReader>(input_reader);
  PositionDigits digits_ = whole_lines_position;
  std::filesystem::path folder_ = std::filesystem::current_path();
};

}  // namespace quop
