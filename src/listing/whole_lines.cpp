#include "listing/whole_lines.h"

#include <cstddef>
#include <cstring>

#include "listing/page_header.h"
#include "output.h"

namespace quop {

// The kernels, best last. Each file defines its row on every processor;
// where it is not built, the row never runs.
extern const WholeLinesKernel scalar_kernel, ssse3_kernel, avx2_kernel, avx512_kernel, neon_kernel;
const WholeLinesKernel* const whole_lines_kernels[] = {&scalar_kernel, &ssse3_kernel, &avx2_kernel,
                                                       &avx512_kernel, &neon_kernel};
const int whole_lines_kernel_count = sizeof whole_lines_kernels / sizeof whole_lines_kernels[0];

namespace {

const WholeLinesKernel* best_kernel() {
  for (int k = whole_lines_kernel_count - 1; k >= 0; --k) {
    if (kernel_runs_here(*whole_lines_kernels[k])) return whole_lines_kernels[k];
  }
  return nullptr;
}

// One for all kernels: it depends only on the position.
PositionDigits whole_lines_position;

// A run of lines goes into the output buffer in one piece: as many lines as
// the buffer has room for, and at least this many when the listing has them.
constexpr int64_t shortest_run = 64;
static_assert(shortest_run * longest_dump_line + longest_page_header <= output_smallest_limit);
static_assert(lines_per_page > 2);  // so that every run takes at least one line

// Runs to one call of a kernel: with -p, a run a page.
constexpr int most_runs = 32;

// Copies a page header in 32-byte pieces, which the compiler keeps inline;
// the first five unconditionally: they cover most headers, and the shortest
// header leaves them less than a line to write past it. Past the header
// they write into the line that always follows it, which is written
// afterwards.
constexpr ptrdiff_t header_piece = 32;
constexpr int whole_header_pieces = 5;
static_assert(page_header_overread >= header_piece);
static_assert(whole_header_pieces * header_piece - shortest_page_header <= 6 + tail_width);
static_assert(whole_header_pieces * header_piece <= longest_page_header);

inline __attribute__((always_inline)) void copy_header(char* out, PageHeaderText header) {
  static_assert(whole_header_pieces == 5);
  memcpy(out, header.text, header_piece);
  memcpy(out + header_piece, header.text + header_piece, header_piece);
  memcpy(out + 2 * header_piece, header.text + 2 * header_piece, header_piece);
  memcpy(out + 3 * header_piece, header.text + 3 * header_piece, header_piece);
  memcpy(out + 4 * header_piece, header.text + 4 * header_piece, header_piece);
  for (ptrdiff_t at = whole_header_pieces * header_piece; at < header.length; at += header_piece) {
    memcpy(out + at, header.text + at, header_piece);
  }
}

}  // namespace

// best_kernel() throws nothing; declaring it noexcept would pull in the C++ runtime.
const WholeLinesKernel* whole_lines_kernel = best_kernel();  // NOLINT(cert-err58-cpp)

int64_t lines_sharing_layout(int64_t line_offset) {
  const uint64_t end = PositionDigits::layout_end(line_offset);
  return static_cast<int64_t>((end - static_cast<uint64_t>(line_offset) + line_width - 1) /
                              line_width);
}

// Runs of lines stop short of a page header, so that a kernel formats
// between headers only. For a kernel that formats pairs, a run ends before
// a header on an even count, and a header after an odd count goes between
// the two lines of the next run's first pair: pages of an odd number of
// lines then cost no line formatted alone.
void write_whole_lines(const WholeLinesKernel& kernel, const ListingRequest& request,
                       const unsigned char* bytes, int64_t line_total, int64_t line_offset) {
  PositionDigits& digits = whole_lines_position;
  if (!digits.cover(line_offset, line_offset + (line_total - 1) * line_width)) {
    // Lines across a change in the digits' layout, one at a time.
    for (int64_t line = 0; line < line_total; ++line) {
      write_whole_lines(kernel, request, bytes + line * line_width, 1,
                        line_offset + line * line_width);
    }
    return;
  }
  const int64_t line_length = digits.length() + tail_width;
  const int64_t pass = kernel.lines_per_pass;
  const auto whole_passes = [pass](int64_t lines) { return lines / pass * pass; };
  int64_t free_lines = lines_before_header();
  // After a header, the lines its page lets through past the header's own.
  const int64_t lines_after_header = paginate == 1 ? lines_per_page - 1 : INT64_MAX;
  // The longest runs that begin with a header before their first line, or
  // between their first two: ending on whole passes before the next one.
  const int64_t header_first_run =
      lines_after_header == INT64_MAX ? INT64_MAX : whole_passes(lines_after_header + 1);
  const int64_t split_pass_run =
      lines_after_header == INT64_MAX ? INT64_MAX : whole_passes(lines_after_header + 2);

  for (int64_t line = 0; line < line_total;) {
    // Runs for one call of the kernel, planned into the room the output
    // buffer has, their headers written in between.
    const int64_t left = line_total - line;
    char* out = output_reserve(static_cast<size_t>(
        (left < shortest_run ? left : shortest_run) * line_length + longest_page_header));
    char* const room_end = output_buffer.data + output_buffer.limit;
    LineRun runs[most_runs];
    int count = 0;
    int64_t planned = 0;
    while (count < most_runs && planned < left) {
      int64_t run = left - planned;
      const int64_t room = room_end - out - longest_page_header;
      if (run * line_length > room) {
        run = room / line_length;
        if (run <= 0) break;
      }
      int64_t gap = 0;
      if (run <= free_lines || free_lines >= pass) {
        if (run > free_lines) run = whole_passes(free_lines);
        count_lines_without_header(run);
        free_lines -= run;
      } else if (free_lines == 0) {
        const PageHeaderText header = next_page_header(request);  // the next line's page check
        if (run > header_first_run) run = header_first_run;
        count_lines_without_header(run - 1);
        free_lines = lines_after_header - (run - 1);
        copy_header(out, header);
        out += header.length;
      } else {
        // Within the first pass: after its first line, which passes its check.
        const PageHeaderText header = next_page_header(request);
        if (run > split_pass_run) run = split_pass_run;
        count_lines_without_header(run - 2);
        free_lines = lines_after_header - (run - 2);
        copy_header(out + line_length, header);
        gap = header.length;
      }
      runs[count++] = LineRun{out, run, gap};
      out += run * line_length + gap;
      planned += run;
    }
    output_commit(kernel.format(runs, count, bytes, digits));
    bytes += planned * line_width;
    line += planned;
  }
}

}  // namespace quop
