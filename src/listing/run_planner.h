// The planning of kernel runs: whole lines laid out in runs between page
// headers, the headers written into the gaps the runs leave, each call's
// runs handed to the kernel.
#pragma once

#include <cstdint>

#include "listing/kernels/kernel.h"
#include "listing/listing_request.h"

namespace quop {

// Writes `line_total` whole lines from `bytes` (16 each), the first at
// `line_offset`, with `kernel`: as if a page check stood before each line,
// with the headers it calls for among them.
void write_whole_lines(const WholeLinesKernel& kernel, const ListingRequest& request,
                       const unsigned char* bytes, int64_t line_total, int64_t line_offset);

// The digits of the lines' positions, one for all kernels: they depend
// only on the position, and carry over from call to call within a listing.
extern PositionDigits whole_lines_position;

// Starts a listing's planning anew: its first lines set the digits up.
void start_planning();

// A test hook, read by the tests alone: how many pages the tight loop for
// pages that only count their number on has planned since the program
// started (never reset; tests compare it before and after). Output is the
// same without the loop, so only this count shows that long paginated
// listings take it.
extern int64_t pages_counted_in_loop;

}  // namespace quop
