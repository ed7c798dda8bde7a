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

// `longer`: the header may take more than the first pieces.
template <bool longer = true>
inline __attribute__((always_inline)) void copy_header(char* out, PageHeaderText header) {
  static_assert(whole_header_pieces == 5);
  memcpy(out, header.text, header_piece);
  memcpy(out + header_piece, header.text + header_piece, header_piece);
  memcpy(out + 2 * header_piece, header.text + 2 * header_piece, header_piece);
  memcpy(out + 3 * header_piece, header.text + 3 * header_piece, header_piece);
  memcpy(out + 4 * header_piece, header.text + 4 * header_piece, header_piece);
  if constexpr (longer) {
    for (ptrdiff_t at = whole_header_pieces * header_piece; at < header.length;
         at += header_piece) {
      memcpy(out + at, header.text + at, header_piece);
    }
  }
}

// With -p, the longest runs that begin with a header before their first
// line, or between their first two: ending on whole passes before the next.
constexpr int64_t header_first_run_of(int64_t pass) {
  return lines_per_page / pass * pass;
}
constexpr int64_t split_pass_run_of(int64_t pass) {
  return (lines_per_page + 1) / pass * pass;
}

// Pages whose headers only count their number on, planned in a loop of
// their own: once every page has a header, a page's run either begins with
// its header or, for a kernel that formats pairs, has it inside its first
// pair, and the two kinds alternate. The planner's general steps below plan
// the same runs.
template <int pass>
struct CountedPages {
  static_assert(pass == 1 || pass == 2);
  static_assert(lines_per_page % 2 == 1);  // so that pairs put every other header inside a pair
  static constexpr int64_t lines_after_header = lines_per_page - 1;
  static constexpr int64_t header_first_run = header_first_run_of(pass);
  static constexpr int64_t split_pass_run = split_pass_run_of(pass);
  static constexpr int64_t free_after_first = lines_after_header - (header_first_run - 1);
  static constexpr int64_t free_after_split = lines_after_header - (split_pass_run - 2);
  static_assert(pass == 1 ? free_after_first == 0 : free_after_first == 1 && free_after_split == 0);
};

// The loop of plan_counted_pages: plans up to `pages` pages from `run` on
// and returns the end of their runs.
template <int pass, bool longer>
inline __attribute__((always_inline)) LineRun* plan_pages(LineRun* run, int64_t pages,
                                                          bool split_first, char*& out,
                                                          int64_t line_length,
                                                          PageHeaderText text) {
  using Shape = CountedPages<pass>;
  HeaderText& header = header_text;
  const char* const number_first = header.text + header.number_start;
  char* const number_last = header.text + header.number_end - 1;
  const int64_t header_first_bytes = Shape::header_first_run * line_length;
  const int64_t split_pass_bytes = Shape::split_pass_run * line_length + text.length;
  LineRun* const last_run = run + pages;
  // The number's last digit, held here; a carry out of it is rarer.
  char digit = *number_last;
  const auto count_on = [&] {
    if (digit != '9') {
      *number_last = ++digit;
      return true;
    }
    if (number_last == number_first || !count_number_on(number_first, number_last - 1))
      return false;  // the number gains a digit
    *number_last = digit = '0';
    return true;
  };
  const auto header_first_page = [&] {
    copy_header<longer>(out, text);
    out += text.length;
    *run++ = LineRun{out, Shape::header_first_run, 0};
    out += header_first_bytes;
  };
  const auto split_pass_page = [&] {
    copy_header<longer>(out + line_length, text);
    *run++ = LineRun{out, Shape::split_pass_run, text.length};
    out += split_pass_bytes;
  };
  if constexpr (pass == 1) {
    while (run < last_run && count_on()) header_first_page();
  } else {
    bool counting = true;
    if (split_first) {
      counting = count_on();
      if (counting) split_pass_page();
    }
    while (counting && last_run - run >= 2) {
      counting = count_on();
      if (!counting) break;
      header_first_page();
      counting = count_on();
      if (!counting) break;
      split_pass_page();
    }
    if (counting && run < last_run && count_on()) header_first_page();
  }
  return run;
}

// Plans such pages from a page whose header is due before its first pass,
// and returns the lines they take; `room_filled` tells whether they took
// all the whole pages the room has. The runs stay within `lines` lines and
// end `longest_page_header` bytes short of `room_end`, as the general
// steps' do; the page state is written back once. Everything is held in
// locals: stores through the output and the header's text could otherwise
// alias it.
template <int pass>
__attribute__((noinline)) int64_t plan_counted_pages(LineRun* runs, int& count, char*& out_at,
                                                     int64_t& free_lines_at, bool& room_filled,
                                                     int64_t lines, const char* room_end,
                                                     int64_t line_length) {
  using Shape = CountedPages<pass>;
  HeaderText& header = header_text;
  const PageHeaderText text{header.text, header.length};
  char* out = out_at;
  // From there, k pages take at most k whole pages of lines and bytes, and
  // the line before the next header.
  constexpr int64_t spill = pass - 1;
  const int64_t page_bytes = lines_per_page * line_length + text.length;
  const int64_t room = room_end - out - longest_page_header - spill * line_length;
  int64_t pages = most_runs - count;
  if (pages > (lines - spill) / lines_per_page) pages = (lines - spill) / lines_per_page;
  const bool fill_room = pages >= room / page_bytes;
  if (fill_room) pages = room / page_bytes;
  if (pages <= 0) return 0;

  const bool split_first = free_lines_at != 0;
  LineRun* const first_run = runs + count;
  const LineRun* const run_end =
      text.length <= whole_header_pieces * header_piece
          ? plan_pages<pass, false>(first_run, pages, split_first, out, line_length, text)
          : plan_pages<pass, true>(first_run, pages, split_first, out, line_length, text);
  pages = run_end - first_run;
  if (pages == 0) return 0;
  const int64_t splits = pass == 1 ? 0 : split_first ? (pages + 1) / 2 : pages / 2;
  const bool last_split = pass != 1 && split_first == (pages % 2 == 1);
  const int64_t free_lines = last_split ? Shape::free_after_split : Shape::free_after_first;
  count += static_cast<int>(pages);
  out_at = out;
  free_lines_at = free_lines;
  header.number += pages;
  header.page_with_form_feed += pages;
  page_state.page_number += pages;
  page_state.line_count = Shape::lines_after_header - free_lines;
  // Where they fill the room, the part of a page still left for it waits
  // for the next call, which starts it in an emptied buffer: that saves the
  // steps that split a page between two calls.
  room_filled = fill_room && run_end == first_run + pages;
  return splits * Shape::split_pass_run + (pages - splits) * Shape::header_first_run;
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
  const int64_t header_first_run = paginate == 1 ? header_first_run_of(pass) : INT64_MAX;
  const int64_t split_pass_run = paginate == 1 ? split_pass_run_of(pass) : INT64_MAX;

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
        // digit; where the room is what ran out, the call ends with them.
        pages_counted = true;
        bool room_filled = false;
        const int64_t lines = pass == 1
                                  ? plan_counted_pages<1>(runs, count, out, free_lines, room_filled,
                                                          left - planned, room_end, line_length)
                                  : plan_counted_pages<2>(runs, count, out, free_lines, room_filled,
                                                          left - planned, room_end, line_length);
        planned += lines;
        if (room_filled) break;
        if (lines != 0) continue;
      }
      int64_t run = left - planned;
      const int64_t room = room_end - out - longest_page_header;
      int64_t room_lines = -1;  // the lines that fill the room, when fewer than those left
      if (run * line_length > room) {
        run = room_lines = room / line_length;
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
      if (run == room_lines) break;
    }
    output_commit(kernel.format(runs, count, bytes, digits));
    bytes += planned * line_width;
    line += planned;
  }
}

}  // namespace quop
