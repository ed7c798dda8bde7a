// A kernel that records how many lines each call gives it and formats them
// as the portable kernel does: for the tests of how kernels are called.
#pragma once

#include <cstdint>
#include <vector>

#include "listing/kernels/kernel_table.h"

namespace quop {

// The lines of each call the recording kernels were given, the last last.
inline std::vector<int64_t> lines_a_call;

inline char* format_and_record(const LineRun* runs, int count, const unsigned char* bytes,
                               PositionDigits& digits) {
  lines_a_call.push_back(lines_in(runs, count));
  return kernel_named("scalar")->format(runs, count, bytes, digits);
}

inline bool always_runs() {
  return true;
}

// One formats a line a pass, the other pairs: the planner lays runs out
// for each differently.
inline constexpr WholeLinesKernel recording_kernel =
    kernel_row("recording", always_runs, format_and_record, 1);
inline constexpr WholeLinesKernel recording_pairs_kernel =
    kernel_row("recording_pairs", always_runs, format_and_record, 2);

}  // namespace quop
