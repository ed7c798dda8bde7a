#include "listing/run_planner.h"

#include <cstddef>

#include "listing/kernels/position_digits.h"
#include "listing/pages.h"
#include "output.h"

namespace quop {

int64_t pages_counted_in_loop = 0;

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

// A run of lines goes into the output buffer in one piece: as many lines as
// the buffer has room for, and at least this many when the listing has them.
constexpr int64_t shortest_run = 64;
static_assert(shortest_run * longest_dump_line + longest_page_header <= output_smallest_limit);
static_assert(lines_per_page > 2);  // so that every run takes at least one line

// The header's pieces copied whole write less than a line past the
// shortest header, into the line that follows it.
static_assert(whole_header_pieces * header_piece - shortest_page_header <=
              shortest_position + tail_width);

// The room a call's runs may take from `out` on: the room kept after them
// takes the header that may follow the last.
int64_t room_for_runs(const char* out, const char* room_end) {
  return room_end - out - longest_page_header;
}

// The runs a kernel of `pass` lines a pass is given, with -p or without.
struct RunShapes {
  int64_t pass;
  int64_t lines_after_header;  // the lines a page lets through after its header's own
  int64_t header_first_run;    // the longest run that starts a page with its header
  int64_t split_pass_run;      // the longest that has it after its first line
};

RunShapes run_shapes(int64_t pass) {
  // Without -p, the listing's first header is followed by all its lines.
  if (paginate != 1) return {pass, INT64_MAX, INT64_MAX, INT64_MAX};
  return {pass, lines_per_page - 1, longest_run_from(pass, 0), longest_run_from(pass, 1)};
}

// One call of a kernel: its runs, planned into the room the output has.
struct CallPlan {
  LineRun runs[most_runs];
  int count;
  char* out;             // where the next run goes
  const char* room_end;  // where the output's room ends
  int64_t planned;       // lines in the runs so far
  int64_t free_lines;    // lines the page check lets through before the next header
  int64_t line_length;
};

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
    copy_page_header<longer>(out, text);
    out[last_digit] = counter.last_digit();
    out += text.length;
    *run++ = LineRun{out, Shape::header_first_run, 0};
    out += header_first_bytes;
  };
  const auto split_pass_page = [&] {
    copy_page_header<longer>(out + line_length, text);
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
// header is due before the call's next pass (free_lines < pass), within
// `lines` lines and the room the general steps give runs, and returns the
// lines they take; true in `room_filled` when they took all the whole
// pages the room has. The page state is moved on once. Everything else is
// held in locals: stores through the output and the header's text could
// otherwise alias it.
//
// This repeats plan_run's page rule, so a change to the rule goes into
// both. What the copy buys (doc/performance.md): switched off, quop -p
// took 3.5 % longer on 256 MiB to /dev/null and ran 8 % more instructions
// (AMD EPYC Zen 3, AVX2 kernel). Without -p it is never taken.
template <int pass>
__attribute__((noinline)) int64_t plan_counted_pages(CallPlan& plan, int64_t lines,
                                                     bool& room_filled) {
  using Shape = CountedPages<pass>;
  const PageHeaderText text = header_to_copy(page_state.header, true);
  const int64_t line_length = plan.line_length;
  char* out = plan.out;
  // From there, k pages take at most k whole pages of lines and bytes, and
  // the line before the next header.
  constexpr int64_t spill = pass - 1;
  const int64_t page_bytes = lines_per_page * line_length + text.length;
  const int64_t room = room_for_runs(out, plan.room_end) - spill * line_length;
  int64_t pages = most_runs - plan.count;
  if (pages > (lines - spill) / lines_per_page) pages = (lines - spill) / lines_per_page;
  const bool fill_room = pages >= room / page_bytes;
  if (fill_room) pages = room / page_bytes;
  if (pages <= 0) return 0;

  const bool split_first = plan.free_lines != 0;
  LineRun* const first_run = plan.runs + plan.count;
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
  plan.count += static_cast<int>(pages);
  plan.out = out;
  plan.free_lines = free_lines_after(line_count);
  // Where they fill the room, the part of a page still left for it waits
  // for the next call, which starts it in an emptied buffer: that saves the
  // steps that split a page between two calls.
  room_filled = fill_room && run_end == first_run + pages;
  return splits * Shape::split_pass_run + (pages - splits) * Shape::header_first_run;
}

// Plans the next run of up to `left` lines: one that stops short of the
// next header, or one that starts the next page, its header written into
// the output before its first line or after it. False when the call ends
// with it: the room is full.
bool plan_run(CallPlan& plan, const RunShapes& shapes, const ListingRequest& request,
              int64_t left) {
  int64_t run = left;
  const int64_t room = room_for_runs(plan.out, plan.room_end);
  bool fills_room = false;
  if (run * plan.line_length > room) {
    run = room / plan.line_length;
    fills_room = true;
    if (run <= 0) return false;
  }
  int64_t gap = 0;
  if (run <= plan.free_lines || plan.free_lines >= shapes.pass) {
    // No header among them; a run that goes on past the page's last line
    // stops on the whole passes before it.
    if (run > plan.free_lines) run = plan.free_lines / shapes.pass * shapes.pass;
    count_lines(run);
    plan.free_lines -= run;
  } else {
    // The next page starts with this run: its header stands before the
    // first line, or after it, inside the first pair (the line's own check
    // lets it through).
    const int64_t header_line = plan.free_lines;
    const int64_t longest_run = header_line == 0 ? shapes.header_first_run : shapes.split_pass_run;
    if (run > longest_run) run = longest_run;
    const PageHeaderText header = start_page(request, lines_counted_after(run, header_line));
    plan.free_lines = shapes.lines_after_header - page_state.line_count;
    copy_page_header(plan.out + header_line * plan.line_length, header);
    if (header_line == 0) {
      plan.out += header.length;
    } else {
      gap = header.length;
    }
  }
  plan.runs[plan.count++] = LineRun{plan.out, run, gap};
  plan.out += run * plan.line_length + gap;
  plan.planned += run;
  return !(fills_room && run == room / plan.line_length);
}

// Plans one call's runs, of up to `left` lines, into the room the output
// buffer has.
void plan_call(CallPlan& plan, const RunShapes& shapes, const ListingRequest& request,
               int64_t left) {
  plan.out = output_reserve(shortest_run * longest_dump_line + longest_page_header);
  plan.room_end = output_room_end();
  plan.count = 0;
  plan.planned = 0;
  bool pages_counted = false;
  while (plan.count < most_runs && plan.planned < left) {
    if (!pages_counted && plan.free_lines < shapes.pass && header_counts_on()) {
      // Whole pages whose headers only count their number on: the steps of
      // plan_run for them, in a tighter loop. Once a call: the room and the
      // lines it leaves hold less than a page, unless a number gained a
      // digit; where the room is what ran out, the call ends with them.
      pages_counted = true;
      bool room_filled = false;
      const int64_t lines = shapes.pass == 1
                                ? plan_counted_pages<1>(plan, left - plan.planned, room_filled)
                                : plan_counted_pages<2>(plan, left - plan.planned, room_filled);
      plan.planned += lines;
      if (room_filled) break;
      if (lines != 0) continue;
    }
    if (!plan_run(plan, shapes, request, left - plan.planned)) break;
  }
}

// Writes `line_total` lines from `bytes` with the digits prepared for
// them, in as many calls of the kernel as the output's room takes.
void write_prepared_lines(const WholeLinesKernel& kernel, const ListingRequest& request,
                          const unsigned char* bytes, int64_t line_total) {
  PositionDigits& digits = whole_lines_position;
  const RunShapes shapes = run_shapes(kernel.lines_per_pass);
  CallPlan plan;
  plan.line_length = digits.length() + tail_width;
  plan.free_lines = free_lines_now();
  for (int64_t line = 0; line < line_total; line += plan.planned) {
    plan_call(plan, shapes, request, line_total - line);
    output_commit(kernel.format(plan.runs, plan.count, bytes, digits));
    bytes += plan.planned * line_width;
  }
}

}  // namespace

PositionDigits whole_lines_position;

void start_planning() {
  whole_lines_position = PositionDigits{};
}

void write_whole_lines(const WholeLinesKernel& kernel, const ListingRequest& request,
                       const unsigned char* bytes, int64_t line_total, int64_t line_offset) {
  // A kernel lays out positions of one digit count, with the same digits
  // above the low eight: lines across a change go in a call each side.
  while (line_total > 0) {
    int64_t lines = whole_lines_position.prepare(line_offset);
    if (lines > line_total) lines = line_total;
    write_prepared_lines(kernel, request, bytes, lines);
    bytes += lines * line_width;
    line_offset += lines * line_width;
    line_total -= lines;
  }
}

}  // namespace quop
