// The interface of the whole-line kernels, and what each may assume and
// must do. A kernel only formats: the run planner lays its runs out
// between the page headers, writes the headers and gives it room.
#pragma once

#include <cstdint>

#include "listing/kernels/position_digits.h"
#include "listing/line_layout.h"

namespace quop {

// Room the planner has made for `lines` whole lines at `out`. The second
// line starts `gap` bytes after the first one ends; in a run of one line
// the gap follows that line all the same. A page header stands in the gap
// (0 when none falls there).
struct LineRun {
  char* out;
  int64_t lines;
  int64_t gap;
};

// Runs to one call of a kernel: with -p, a run a page.
constexpr int most_runs = 32;

// The contract of a kernel, which the planner and every kernel keep and
// the kernel tables of the unit tests check.
//
// What a kernel may assume:
// - It is given 1 to most_runs runs (`count`), each of at least one line,
//   their lines taken one after another from `bytes`, exactly 16 bytes
//   each: it reads those and no byte past the last line's.
// - `digits` is prepared for every line of them: one digit count, from 6
//   to 19, and the same digits above the low eight.
// - runs_here() may run from a static initializer, before main and before
//   the library's own static objects are made: it may rely on nothing but
//   the processor and the system.
//
// What a kernel must do:
// - Write each line, position and line end included, as the plain path
//   would, where its run puts it, and nothing else: not into a gap, whose
//   header is written already, and not past the last line.
// - Move `digits` on past every line, and return the end of the last run:
//   past its last line, or, for a run of one line, past that line's gap.
using FormatLines = char* (*)(const LineRun* runs, int count, const unsigned char* bytes,
                              PositionDigits& digits);

struct WholeLinesKernel {
  const char* name;
  bool (*runs_here)();  // whether this processor and its system run the kernel; null: not built
  FormatLines format;
  // 1, or 2 for a kernel that formats pairs: the planner then ends runs
  // before a header on pairs, and puts every other header inside a run's
  // first pair. Any run shape comes out right; this picks the cheapest.
  int lines_per_pass;
};

// Never defined: a row that reaches it does not compile.
void a_kernel_formats_one_line_a_pass_or_two();

// A kernel's row of the table, its passes checked when it is compiled.
consteval WholeLinesKernel kernel_row(const char* name, bool (*runs_here)(), FormatLines format,
                                      int lines_per_pass) noexcept {
  if (lines_per_pass != 1 && lines_per_pass != 2) a_kernel_formats_one_line_a_pass_or_two();
  return {name, runs_here, format, lines_per_pass};
}

// The lines of all `count` runs together.
inline int64_t lines_in(const LineRun* runs, int count) {
  int64_t lines = 0;
  for (int r = 0; r < count; ++r) lines += runs[r].lines;
  return lines;
}

// A line at a time with `Tail`, which turns one line's 16 bytes into the
// tail after the digits: for positions that a kernel's tables do not lay out.
template <char* (*Tail)(char* out, const unsigned char* bytes)>
inline char* format_line_by_line(const LineRun* runs, int count, const unsigned char* bytes,
                                 PositionDigits& digits) {
  char* out = nullptr;
  for (const LineRun* run = runs; run < runs + count; ++run) {
    out = run->out;
    for (int64_t line = 0; line < run->lines; ++line, bytes += line_width) {
      out = Tail(digits.write(out), bytes);
      digits.advance();
      if (line == 0) out += run->gap;
    }
  }
  return out;
}

}  // namespace quop
