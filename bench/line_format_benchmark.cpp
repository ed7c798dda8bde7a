// Formatting of whole dump lines, memory to memory: the plain column-by-column
// path over one 512-byte block at a time, and each kernel this processor
// runs, through the run planner, over as many lines as quop hands it: the
// input buffer's 128 KiB, at positions of each digit count. Each reports
// the time a line, per_line.
//
// The x86 kernels run twice more: "-stores-sunk" computes every window and
// stores none, "-stores-alone" stores blanks where the kernel stores and
// computes nothing. Where the kernel takes about as long as its stores
// alone, its stores bound it on this processor; where it takes about as
// long as with its stores sunk, its arithmetic does.
//
// The kernel_at_offset rows call each kernel directly, its lines 0, 8 or
// 16 bytes past a 64-byte boundary: what its stores lose off the 32-byte
// grid.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "listing/dump_line.h"
#include "listing/kernels/kernel_table.h"
#include "listing/kernels/position_digits.h"
#include "listing/listing_engine.h"
#include "listing/page_header.h"
#include "listing/pages.h"
#include "listing/run_planner.h"
#include "output.h"
#include "platform.h"
#include "run_settings.h"

namespace {

using namespace quop;

// The plain path is timed a block at a time, as the listing engine hands it lines.
constexpr int plain_block = 512;

std::vector<unsigned char> random_block() {
  std::mt19937 random(1);
  std::vector<unsigned char> block(plain_block);
  for (unsigned char& byte : block) byte = static_cast<unsigned char>(random());
  return block;
}

// Output goes to the buffer, and each time it fills to a sink. Where the
// build links write() wrapped (QUOP_MEMORY_SINK), the sink takes the buffer
// without a system call, so that the figures are formatting alone;
// elsewhere the sink is /dev/null.
int sink() {
  static const int descriptor = open("/dev/null", O_WRONLY);
  return descriptor;
}

// Bytes the sink has taken, where it takes them in memory: the counter
// bytes_a_line, which shows what the headers add with -p.
uint64_t sink_bytes = 0;

void prepare_output() {
  use_standard_streams(0, sink(), 2);
  paginate = 0;
  page_state.page_number = 1;
}

// Time a line: Google Benchmark inverts the rate of lines a second, and
// prints it as seconds with a prefix (per_line=3.2ns).
void count_lines(benchmark::State& state, int64_t lines_an_iteration) {
  state.counters["per_line"] = benchmark::Counter(
      static_cast<double>(lines_an_iteration),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
#ifndef QUOP_MEMORY_SINK
  state.SetLabel("through /dev/null");
#endif
}

void plain_path(benchmark::State& state) {
  prepare_output();
  const std::vector<unsigned char> block = random_block();
  int64_t offset = 0;
  for (auto _ : state) {
    for (int line = 0; line < plain_block / line_width; ++line, offset += line_width) {
      DumpLine fields;
      clear_dump_line(fields);
      for (int column = 0; column < line_width; ++column) {
        place_byte(fields, column, block[line * line_width + column]);
      }
      output_commit(write_dump_line(output_reserve(longest_dump_line), offset, fields));
    }
  }
  state.SetBytesProcessed(state.iterations() * plain_block);
  count_lines(state, plain_block / line_width);
}
BENCHMARK(plain_path);

std::vector<unsigned char> random_input() {
  std::mt19937 random(2);
  std::vector<unsigned char> input(1 << 17);
  for (unsigned char& byte : input) byte = static_cast<unsigned char>(random());
  return input;
}

// The positions of `digits` digits from the first of them on: where they
// start, and where their layout ends.
struct Positions {
  int64_t first, end;
};
Positions positions_of(int digits) {
  int64_t first = 1;
  for (int d = 1; d < digits; ++d) first *= 10;
  if (digits == shortest_position) first = 0;
  return {first, static_cast<int64_t>(PositionDigits::layout_end(first))};
}

void kernel(benchmark::State& state, const WholeLinesKernel* kernel) {
  prepare_output();
  paginate = static_cast<int>(state.range(0));
  const Positions positions = positions_of(static_cast<int>(state.range(1)));
  const std::vector<unsigned char> input = random_input();
  const int64_t lines = static_cast<int64_t>(input.size()) / line_width;
  // Pages as a listing of the file bench/run.sh lists has them: its name,
  // as long as there, and the date in every header, the first header
  // without a form feed and each later one with it; without -p the first
  // header alone.
  ListingRequest request{"/dev/shm/quop.XXXXXXXXXX/random.bin", 0, 0, 0};
  first_header_pending = 1;
  start_listing_pages();
  const uint64_t sunk_before = sink_bytes;
  int64_t offset = positions.first;
  for (auto _ : state) {
    // So that no call crosses a change in the layout.
    if (offset + lines * line_width > positions.end) offset = positions.first;
    write_whole_lines(*kernel, request, input.data(), lines, offset);
    offset += lines * line_width;
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetBytesProcessed(state.iterations() * lines * line_width);
  count_lines(state, lines);
#ifdef QUOP_MEMORY_SINK
  state.counters["bytes_a_line"] = static_cast<double>(sink_bytes - sunk_before) /
                                   static_cast<double>(state.iterations() * lines);
#else
  static_cast<void>(sunk_before);
#endif
}

// The kernel called directly, with one run of as many lines as fill the
// output buffer, `offset` bytes past a 64-byte boundary: how much its
// stores lose off the 32-byte grid, where a header before them leaves the
// lines with -p.
void kernel_at_offset(benchmark::State& state, const WholeLinesKernel* kernel) {
  const int offset = static_cast<int>(state.range(0));
  const Positions positions = positions_of(static_cast<int>(state.range(1)));
  const std::vector<unsigned char> input = random_input();
  constexpr int64_t lines = output_capacity / longest_dump_line / 2 * 2;
  alignas(64) static char output[output_capacity + 64];
  PositionDigits digits;
  int64_t first = positions.first;
  for (auto _ : state) {
    if (first + lines * line_width > positions.end) first = positions.first;
    digits.prepare(first);
    const LineRun run = {output + offset, lines, 0};
    benchmark::DoNotOptimize(kernel->format(&run, 1, input.data(), digits));
    benchmark::ClobberMemory();
    first += lines * line_width;
  }
  count_lines(state, lines);
}

#ifdef QUOP_STORE_VARIANTS
}  // namespace
namespace quop {
extern const WholeLinesKernel ssse3_kernel_stores_sunk, avx2_kernel_stores_sunk,
    ssse3_kernel_stores_alone, avx2_kernel_stores_alone;
}  // namespace quop
namespace {
const WholeLinesKernel* const store_variants[] = {
    &ssse3_kernel_stores_sunk, &ssse3_kernel_stores_alone, &avx2_kernel_stores_sunk,
    &avx2_kernel_stores_alone};
#endif

void register_kernel(const WholeLinesKernel* row) {
  if (!kernel_runs_here(*row)) return;
  benchmark::RegisterBenchmark((std::string("kernel/") + row->name).c_str(), kernel, row)
      ->ArgNames({"paginate", "digits"})
      ->ArgsProduct({{0, 1}, {6, 7, 8, 9, 10, 11, 12, 13, 16, 19}});
  benchmark::RegisterBenchmark((std::string("kernel_at_offset/") + row->name).c_str(),
                               kernel_at_offset, row)
      ->ArgNames({"offset", "digits"})
      ->ArgsProduct({{0, 16, 8}, {8, 9}});
}

const int registered = [] {
  for (int k = 0; k < whole_lines_kernel_count; ++k) register_kernel(whole_lines_kernels[k]);
#ifdef QUOP_STORE_VARIANTS
  for (const WholeLinesKernel* row : store_variants) register_kernel(row);
#endif
  return 0;
}();

}  // namespace

#ifdef QUOP_MEMORY_SINK
extern "C" ssize_t __real_write(int descriptor, const void* data, size_t size);

// Every write() of the library comes here: the sink's are taken whole and
// dropped, the rest (the benchmark's own report) go to the system.
extern "C" ssize_t __wrap_write(int descriptor, const void* data, size_t size) {
  if (descriptor == sink()) {
    sink_bytes += size;
    return static_cast<ssize_t>(size);
  }
  return __real_write(descriptor, data, size);
}
#endif

BENCHMARK_MAIN();
