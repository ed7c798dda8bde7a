// Formatting of whole dump lines, memory to memory: each kernel and the plain
// column-by-column path, over one 512-byte block at a time.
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

void kernel(benchmark::State& state, WholeLinesWriter writer) {
  prepare_output();
  const std::vector<unsigned char> block = random_block();
  ListingRequest request{};
  int64_t offset = 0;
  for (auto _ : state) {
    writer(request, block.data(), block_size / line_width, offset);
    offset += block_size;
  }
  state.SetBytesProcessed(state.iterations() * block_size);
}

const int registered = [] {
  WholeLinesKernel kernels[8];
  const int count = available_whole_lines_kernels(kernels, 8);
  for (int k = 0; k < count; ++k) {
    benchmark::RegisterBenchmark((std::string("kernel/") + kernels[k].name).c_str(), kernel,
                                 kernels[k].writer);
  }
  return count;
}();

}  // namespace

BENCHMARK_MAIN();
