#include "listing/whole_lines.h"

#include <cstddef>
#include <cstring>

#include "listing/page_header.h"
#include "output.h"

namespace quop {

// The kernels, best last. Each file defines its row on every processor;
// where it is not built, the row never runs.
extern const WholeLinesKernel scalar_kernel, ssse3_kernel, avx2_kernel, neon_kernel;
const WholeLinesKernel* const whole_lines_kernels[] = {&scalar_kernel, &ssse3_kernel, &avx2_kernel,
                                                       &neon_kernel};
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

// The shape of full runs once every page has a header: one begins with its
// header, and for a kernel that formats pairs, the next has it inside its
// first pair.
struct PagedRuns {
  int64_t line_length;
  int64_t pass;
  int64_t header_first_run, split_pass_run, lines_after_header;
};

// Plans full runs, a page each, while a page's header is the last one with
// its page number counted on, and returns how many lines they take. The
// runs stay within `lines` lines and end `longest_page_header` bytes short
// of `room_end`, as the general steps' do; the page state is written back
// once. Everything is held in locals: stores through the output and the
// header's text could otherwise alias it.
__attribute__((noinline)) int64_t plan_counted_pages(LineRun* runs, int& count, char*& out_at,
                                                     int64_t& free_lines_at, int64_t lines,
                                                     const char* room_end, PagedRuns shape) {
  HeaderText& header = header_text;
  const PageHeaderText text{header.text, header.length};
  const int64_t line_length = shape.line_length;
  char* out = out_at;
  // From a page that begins with its header or has it in its first pass,
  // k pages take at most k whole pages of lines and bytes, and the lines
  // before the next header.
  const int64_t spill = shape.pass - 1;
  const int64_t page_bytes = lines_per_page * line_length + text.length;
  const int64_t room = room_end - out - longest_page_header - spill * line_length;
  int64_t pages = most_runs - count;
  if (pages > (lines - spill) / lines_per_page) pages = (lines - spill) / lines_per_page;
  if (pages > room / page_bytes) pages = room / page_bytes;
  if (pages <= 0) return 0;

  const char* const number_first = header.text + header.number_start;
  char* const number_last = header.text + header.number_end - 1;
  const int64_t header_first_run = shape.header_first_run, split_pass_run = shape.split_pass_run;
  const int64_t header_first_bytes = header_first_run * line_length;
  const int64_t split_pass_bytes = split_pass_run * line_length + text.length;
  int64_t free_lines = free_lines_at;
  int64_t planned = 0;
  LineRun* run = runs + count;
  LineRun* const last_run = run + pages;
  for (; run < last_run && count_number_on(number_first, number_last); ++run) {
    if (free_lines == 0) {
      copy_header(out, text);
      out += text.length;
      *run = LineRun{out, header_first_run, 0};
      out += header_first_bytes;
      planned += header_first_run;
      free_lines = shape.lines_after_header - (header_first_run - 1);
    } else {
      copy_header(out + line_length, text);
      *run = LineRun{out, split_pass_run, text.length};
      out += split_pass_bytes;
      planned += split_pass_run;
      free_lines = shape.lines_after_header - (split_pass_run - 2);
    }
  }
  pages = run - (runs + count);
  if (pages != 0) {
    count += static_cast<int>(pages);
    out_at = out;
    free_lines_at = free_lines;
    header.number += pages;
    header.page_with_form_feed += pages;
    page_state.page_number += pages;
    page_state.line_count = shape.lines_after_header - free_lines;
  }
  return planned;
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
    bool pages_counted = false;
    while (count < most_runs && planned < left) {
      if (!pages_counted && free_lines < pass &&
          page_state.page_number == header_text.page_with_form_feed) {
        // Whole pages whose headers only count their number on: the steps
        // below for them, in a tighter loop. Once a call: the room and the
        // lines it leaves hold less than a page, unless a number gained a
        // digit.
        pages_counted = true;
        const int64_t lines = plan_counted_pages(
            runs, count, out, free_lines, left - planned, room_end,
            PagedRuns{line_length, pass, header_first_run, split_pass_run, lines_after_header});
        if (lines != 0) {
          planned += lines;
          continue;
        }
      }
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
