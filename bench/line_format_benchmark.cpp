// Formatting of whole dump lines, memory to memory: the plain column-by-column
// path over one 512-byte block at a time, and each kernel this processor
// runs, through the page planner, over as many lines as quop hands it: the
// input buffer's 64 KiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>

#include <random>
#include <vector>

#include "listing/dump_line.h"
#include "listing/listing_engine.h"
#include "listing/page_header.h"
#include "listing/whole_lines.h"
#include "output.h"
#include "platform.h"
#include "run_settings.h"

namespace {

using namespace quop;

std::vector<unsigned char> random_block() {
  std::mt19937 random(1);
  std::vector<unsigned char> block(block_size);
  for (unsigned char& byte : block) byte = static_cast<unsigned char>(random());
  return block;
}

// Output goes to the buffer; each time it fills it is written to /dev/null.
void prepare_output() {
  static const int sink = open("/dev/null", O_WRONLY);
  use_standard_streams(0, sink, 2);
  paginate = 0;
  page_state.page_number = 1;
}

void plain_path(benchmark::State& state) {
  prepare_output();
  const std::vector<unsigned char> block = random_block();
  int64_t offset = 0;
  for (auto _ : state) {
    for (int line = 0; line < block_size / line_width; ++line, offset += line_width) {
      DumpLine fields;
      clear_dump_line(fields);
      for (int column = 0; column < line_width; ++column) {
        place_byte(fields, column, block[line * line_width + column]);
      }
      output_commit(write_dump_line(output_reserve(longest_dump_line), offset, fields));
    }
  }
  state.SetBytesProcessed(state.iterations() * block_size);
}
BENCHMARK(plain_path);

std::vector<unsigned char> random_input() {
  std::mt19937 random(2);
  std::vector<unsigned char> input(1 << 16);
  for (unsigned char& byte : input) byte = static_cast<unsigned char>(random());
  return input;
}

void kernel(benchmark::State& state, const WholeLinesKernel* kernel) {
  prepare_output();
  paginate = static_cast<int>(state.range(0));
  const std::vector<unsigned char> input = random_input();
  const int64_t lines = static_cast<int64_t>(input.size()) / line_width;
  ListingRequest request{};
  int64_t offset = 0;
  for (auto _ : state) {
    // Past six digits, so that no call crosses a change in the layout.
    if (offset + lines * line_width > 999999) offset = 0;
    write_whole_lines(*kernel, request, input.data(), lines, offset);
    offset += lines * line_width;
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * lines * line_width);
}

const int registered = [] {
  for (int k = 0; k < whole_lines_kernel_count; ++k) {
    const WholeLinesKernel* const row = whole_lines_kernels[k];
    if (!kernel_runs_here(*row)) continue;
    benchmark::RegisterBenchmark((std::string("kernel/") + row->name).c_str(), kernel, row)
        ->ArgName("paginate")
        ->Arg(0)
        ->Arg(1);
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
