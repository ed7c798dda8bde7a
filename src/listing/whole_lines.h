// The fast path: dump lines that hold all sixteen bytes, formatted by a
// kernel straight from the input buffer into the output buffer, with the
// page headers that fall among them. Partial lines never come here.
#pragma once

#include <cstdint>

#include "listing/kernels/kernel.h"
#include "listing_request_record.h"

namespace quop {

// How many lines from `line_offset` on have positions laid out alike (the
// same digit count, the same digits above the low eight). A kernel given
// no more than these takes them all in its fastest way.
int64_t lines_sharing_layout(int64_t line_offset);

// Every kernel, best last, whether or not this processor runs it; tests and
// benchmarks take them all from here.
extern const WholeLinesKernel* const whole_lines_kernels[];
extern const int whole_lines_kernel_count;

inline bool kernel_runs_here(const WholeLinesKernel& kernel) {
  return kernel.format != nullptr && kernel.runs_here();
}

// The best kernel this processor runs, chosen at start. Null lists every
// line through the plain column-by-column path.
extern const WholeLinesKernel* whole_lines_kernel;

// Writes `line_total` whole lines from `bytes` (16 each), the first at
// `line_offset`, with `kernel`: the page check stands before each line, and
// the headers it calls for are written among them.
void write_whole_lines(const WholeLinesKernel& kernel, const ListingRequest& request,
                       const unsigned char* bytes, int64_t line_total, int64_t line_offset);

}  // namespace quop
