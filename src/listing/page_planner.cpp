#include "listing/page_planner.h"

#include <cstddef>
#include <cstring>

#include "listing/kernels/position_digits.h"
#include "output.h"
#include "platform.h"

namespace quop {

PageState page_state;
int64_t pages_counted_in_loop = 0;

PageHeaderText next_page_header_slowly(const ListingRequest& request) {
  HeaderText& header = page_state.header;
  const bool form_feed = first_header_pending == 0 && paginate == 1;
  if (!form_feed) first_header_pending = 0;
  page_state.page_number += 1;
  page_state.line_count = 0;
  if (page_state.page_number == 1) {
    format_page_header(header, page_state.date_stamp, request);
  } else if (page_state.page_number != header.number + 1 ||
             !count_on(header.text + header.number_start, header.text + header.number_end - 1)) {
    show_page_number(header, page_state.page_number);
  }
  header.number = page_state.page_number;
  page_state.header_had_form_feed = form_feed;
  return header_to_copy(header, form_feed);
}

void start_listing_pages() {
  page_state.line_count = lines_per_page;
  page_state.page_number = 0;
  page_state.header_had_form_feed = false;
  std::tm local{};  // zeroed, so that no platform can leave stack bytes in the stamp
  format_date_stamp(page_state.date_stamp, read_local_time(&local) ? &local : nullptr);
}

void write_page_header(const ListingRequest& request) {
  const PageHeaderText header = next_page_header(request);
  static_assert(longest_page_header <= output_smallest_limit);
  char* const out = output_reserve(static_cast<size_t>(header.length));
  memcpy(out, header.text, static_cast<size_t>(header.length));
  output_commit(out + header.length);
}

namespace {

// The planner lays a call's lines out in runs that stop short of a page
// header, so that a kernel formats between headers only, and writes the
// headers into the gaps it leaves. With -p, for a kernel that formats one
// line a pass or two (a pair), the runs that start pages are:
//
//   one a pass:  [H 61] [H 61] [H 61] ...
//   two a pass:  [H 60] [1 H 61] [H 60] [1 H 61] ...
//
// A run begins with its page's header, or, for pairs, has it after its
// first line, inside its first pair: the 61st line of a page begins the
// run of the next, so that pages of an odd number of lines cost no line
// formatted alone. Without -p only the listing's first line has a header.

// The longest run that starts a page with its header before line
// `header_line` (0 or 1): to just before the next page's header, on whole
// passes.
constexpr int64_t longest_run_from(int64_t pass, int64_t header_line) {
  return (lines_per_page + header_line) / pass * pass;
}

// The lines a page has counted after a run that starts it, its header
// before line `header_line`: the line whose check calls for the header
// counts as the page's 0.
constexpr int64_t lines_counted_after(int64_t run, int64_t header_line) {
  return run - 1 - header_line;
}

// The lines the page check lets through before the next header.
constexpr int64_t free_lines_after(int64_t line_count) {
  return line_count < lines_per_page - 1 ? lines_per_page - 1 - line_count : 0;
}
int64_t free_lines_now() {
  if (paginate != 1 && page_state.page_number != 0) return INT64_MAX;
  return free_lines_after(page_state.line_count);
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

// The room a call's runs may take from `out` on: the room kept after them
// takes the header that may follow the last.
int64_t room_for_runs(const char* out, const char* room_end) {
  return room_end - out - longest_page_header;
}

// Copies a page header in 32-byte pieces, which the compiler keeps inline;
// the first five unconditionally: they cover most headers, and the shortest
// header leaves them less than a line to write past it. Past the header
// they write into the line that always follows it, which the kernel writes
// afterwards.
constexpr ptrdiff_t header_piece = 32;
constexpr int whole_header_pieces = 5;
static_assert(page_header_overread >= header_piece);
static_assert(whole_header_pieces * header_piece - shortest_page_header <=
              shortest_position + tail_width);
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

// Pages whose headers only count their number on, laid out at compile time
// for a kernel of `pass` lines a pass: the shapes of the picture above.
template <int pass>
struct CountedPages {
  static_assert(pass == 1 || pass == 2);
  static_assert(lines_per_page % 2 == 1);  // so that pairs put every other header inside a pair
  static constexpr int64_t header_first_run = longest_run_from(pass, 0);
  static constexpr int64_t split_pass_run = longest_run_from(pass, 1);
  // Each run ends just before the next header: on one line a pass before a
  // header first, on pairs alternately before a split pass and a header first.
  static_assert(free_lines_after(lines_counted_after(header_first_run, 0)) == pass - 1);
  static_assert(pass == 1 || free_lines_after(lines_counted_after(split_pass_run, 1)) == 0);
};

// The loop of plan_counted_pages: plans up to `pages` pages from `run` on
// and returns the end of their runs.
template <int pass, bool longer>
inline __attribute__((always_inline)) LineRun* plan_pages(LineRun* run, int64_t pages,
                                                          bool split_first, char*& out,
                                                          int64_t line_length,
                                                          PageHeaderText text) {
  using Shape = CountedPages<pass>;
  PageNumberCounter counter(page_state.header);
  const int64_t header_first_bytes = Shape::header_first_run * line_length;
  const int64_t split_pass_bytes = Shape::split_pass_run * line_length + text.length;
  LineRun* const last_run = run + pages;
  const ptrdiff_t last_digit = counter.last_digit_in_text() - text.text;
  const auto header_first_page = [&] {
    copy_header<longer>(out, text);
    out[last_digit] = counter.last_digit();
    out += text.length;
    *run++ = LineRun{out, Shape::header_first_run, 0};
    out += header_first_bytes;
  };
  const auto split_pass_page = [&] {
    copy_header<longer>(out + line_length, text);
    out[line_length + last_digit] = counter.last_digit();
    *run++ = LineRun{out, Shape::split_pass_run, text.length};
    out += split_pass_bytes;
  };
  if constexpr (pass == 1) {
    while (run < last_run && counter.count_on_held()) header_first_page();
  } else {
    bool counting = true;
    if (split_first) {
      counting = counter.count_on_held();
      if (counting) split_pass_page();
    }
    while (counting && last_run - run >= 2) {
      counting = counter.count_on_held();
      if (!counting) break;
      header_first_page();
      counting = counter.count_on_held();
      if (!counting) break;
      split_pass_page();
    }
    if (counting && run < last_run && counter.count_on_held()) header_first_page();
  }
  counter.settle();
  return run;
}

// Plans pages whose headers only count their number on, from a page whose
// header is due before the call's next pass (`free_lines` < pass), and
// returns the lines they take; `room_filled` tells whether they took all
// the whole pages the room has. The runs stay within `lines` lines and the
// room the general steps give runs; the page state is moved on once.
// Everything else is held in locals: stores through the output and the
// header's text could otherwise alias it.
template <int pass>
__attribute__((noinline)) int64_t plan_counted_pages(LineRun* runs, int& count, char*& out_at,
                                                     int64_t& free_lines, bool& room_filled,
                                                     int64_t lines, const char* room_end,
                                                     int64_t line_length) {
  using Shape = CountedPages<pass>;
  const PageHeaderText text = header_to_copy(page_state.header, true);
  char* out = out_at;
  // From there, k pages take at most k whole pages of lines and bytes, and
  // the line before the next header.
  constexpr int64_t spill = pass - 1;
  const int64_t page_bytes = lines_per_page * line_length + text.length;
  const int64_t room = room_for_runs(out, room_end) - spill * line_length;
  int64_t pages = most_runs - count;
  if (pages > (lines - spill) / lines_per_page) pages = (lines - spill) / lines_per_page;
  const bool fill_room = pages >= room / page_bytes;
  if (fill_room) pages = room / page_bytes;
  if (pages <= 0) return 0;

  const bool split_first = free_lines != 0;
  LineRun* const first_run = runs + count;
  const LineRun* const run_end =
      text.length <= whole_header_pieces * header_piece
          ? plan_pages<pass, false>(first_run, pages, split_first, out, line_length, text)
          : plan_pages<pass, true>(first_run, pages, split_first, out, line_length, text);
  pages = run_end - first_run;
  if (pages == 0) return 0;
  const int64_t splits = pass == 1 ? 0 : split_first ? (pages + 1) / 2 : pages / 2;
  const bool last_split = pass != 1 && split_first == (pages % 2 == 1);
  const int64_t line_count = last_split ? lines_counted_after(Shape::split_pass_run, 1)
                                        : lines_counted_after(Shape::header_first_run, 0);
  pages_counted_on(pages, line_count);
  pages_counted_in_loop += pages;
  count += static_cast<int>(pages);
  out_at = out;
  free_lines = free_lines_after(line_count);
  // Where they fill the room, the part of a page still left for it waits
  // for the next call, which starts it in an emptied buffer: that saves the
  // steps that split a page between two calls.
  room_filled = fill_room && run_end == first_run + pages;
  return splits * Shape::split_pass_run + (pages - splits) * Shape::header_first_run;
}

}  // namespace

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
  int64_t free_lines = free_lines_now();
  // With -p, the lines a page lets through after its header's own, and the
  // longest runs that start a page; without, the listing's first header is
  // followed by all its lines.
  const int64_t lines_after_header = paginate == 1 ? lines_per_page - 1 : INT64_MAX;
  const int64_t header_first_run = paginate == 1 ? longest_run_from(pass, 0) : INT64_MAX;
  const int64_t split_pass_run = paginate == 1 ? longest_run_from(pass, 1) : INT64_MAX;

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
      if (!pages_counted && free_lines < pass && header_counts_on()) {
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
      const int64_t room = room_for_runs(out, room_end);
      int64_t room_lines = -1;  // the lines that fill the room, when fewer than those left
      if (run * line_length > room) {
        run = room_lines = room / line_length;
        if (run <= 0) break;
      }
      int64_t gap = 0;
      if (run <= free_lines || free_lines >= pass) {
        // No header among them; a run that goes on past the page's last
        // line stops on the whole passes before it.
        if (run > free_lines) run = free_lines / pass * pass;
        page_state.line_count += run;
        free_lines -= run;
      } else {
        // The next page starts with this run: its header stands before the
        // first line, or after it, inside the first pair (the line's own
        // check lets it through).
        const int64_t header_line = free_lines;
        const PageHeaderText header = next_page_header(request);
        const int64_t longest_run = header_line == 0 ? header_first_run : split_pass_run;
        if (run > longest_run) run = longest_run;
        page_state.line_count = lines_counted_after(run, header_line);
        free_lines = lines_after_header - page_state.line_count;
        copy_header(out + header_line * line_length, header);
        if (header_line == 0) {
          out += header.length;
        } else {
          gap = header.length;
        }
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
