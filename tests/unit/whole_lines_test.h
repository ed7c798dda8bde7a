// What the kernel tables share, in the files of the run planner and of the
// kernel contract: the kernels under test, the plain path's lines to hold
// them against, and the fixture that runs each kernel through its tables.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "listing/dump_line.h"
#include "listing/kernels/kernel_table.h"
#include "listing/run_planner.h"
#include "output.h"
#include "run_state_guard.h"

namespace quop {

#ifdef QUOP_TESTED_KERNEL
extern const WholeLinesKernel QUOP_TESTED_KERNEL;
#endif

// Test names show the kernel's name, not its address.
inline void PrintTo(const WholeLinesKernel* kernel, std::ostream* os) {
  *os << kernel->name;
}

// Every row of the table; or, built with QUOP_TESTED_KERNEL, that kernel
// alone: one that only the tests hold (the AVX-512 kernel over an emulation
// of its instructions).
inline std::vector<const WholeLinesKernel*> tested_kernels() {
#ifdef QUOP_TESTED_KERNEL
  return {&QUOP_TESTED_KERNEL};
#else
  return {whole_lines_kernels, whole_lines_kernels + whole_lines_kernel_count};
#endif
}

// What an earlier writer left in the output buffer must not pass for the
// output of the next, which writes to the same place.
inline void poison_output_buffer() {
  memset(output_buffer.data, '#', sizeof output_buffer.data);
}

// The lines as the plain column-by-column path writes them.
inline std::string reference_lines(const unsigned char* bytes, int line_total,
                                   int64_t line_offset) {
  std::string text;
  for (int line = 0; line < line_total; ++line) {
    DumpLine fields;
    clear_dump_line(fields);
    for (int column = 0; column < line_width; ++column) {
      place_byte(fields, column, bytes[line * line_width + column]);
    }
    char buffer[longest_dump_line];
    text.append(buffer, write_dump_line(buffer, line_offset + line * line_width, fields));
  }
  return text;
}

// Each kernel in the same tables, through the run planner that quop runs
// it with. A kernel this processor cannot run is skipped and says so.
class whole_lines_test : public testing::TestWithParam<const WholeLinesKernel*> {
 protected:
  void SetUp() override {
    const WholeLinesKernel& kernel = *GetParam();
    if (kernel.format == nullptr)
      GTEST_SKIP() << name() << " not run: not built for this processor";
    if (!kernel.runs_here())
      GTEST_SKIP() << name() << " not run: this processor lacks its instructions";
  }

  void write(const ListingRequest& request, const unsigned char* bytes, int64_t line_total,
             int64_t line_offset) const {
    write_whole_lines(*GetParam(), request, bytes, line_total, line_offset);
  }
  const char* name() const { return GetParam()->name; }

  RunStateGuard settings_;  // what the tests change goes back after each
};

}  // namespace quop
