// The fast path: dump lines that hold all sixteen bytes, formatted straight
// from the block into the output buffer. Partial lines never come here.
#pragma once

#include <cstdint>

#include "cli/listing_request.h"

namespace quop {

// Writes `line_total` whole lines from `bytes` (16 each), the first at
// `line_offset`, running the page check before each line.
using WholeLinesWriter = void (*)(const ListingRequest& request, const unsigned char* bytes,
                                  int64_t line_total, int64_t line_offset);

// How many lines from `line_offset` on have positions laid out alike (the
// same digit count, the same digits above the low eight). A writer given
// no more than these takes them all in its fastest way.
int64_t lines_sharing_layout(int64_t line_offset);

// One writer per instruction set; the best one the processor has is chosen
// at start. Null lists every line through the plain column-by-column path.
extern WholeLinesWriter whole_lines_writer;

struct WholeLinesKernel {
  const char* name;
  WholeLinesWriter writer;
};
// The kernels this processor can run, best last; tests compare each one.
int available_whole_lines_kernels(WholeLinesKernel* kernels, int capacity);

}  // namespace quop
