// The run planner: how many lines each kernel call takes, and where the
// page headers fall among the runs it plans, with every kernel.
#include "listing/run_planner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "listing/dump_line.h"
#include "listing/kernels/kernel_table.h"
#include "listing/pages.h"
#include "output_capture.h"
#include "recording_kernel.h"
#include "run_settings.h"
#include "run_state_guard.h"
#include "whole_lines_test.h"

namespace quop {
namespace {

// A kernel pays a setup for each call: the planner makes room for a run of
// 64 lines and the header that may follow it before it plans a call, so
// that no call takes fewer lines than that while more are left, wherever
// the output buffer stands. Positions of 19 digits make the longest lines.
TEST(run_planner_test, a_kernel_call_takes_64_lines_at_least_while_they_last) {
  const RunStateGuard guard;
  const int line_total = 200;
  const std::vector<unsigned char> bytes(line_total * line_width, 'r');
  ListingRequest request{};
  const int64_t offset = int64_t{1000000000000000000} + 160;
  for (size_t fill = output_buffer.limit - 7000; fill < output_buffer.limit; fill += 97) {
    OutputCapture capture;
    const std::string before(fill, 'b');
    output_bytes(before.data(), before.size());
    paginate = 0;
    page_state.page_number = 1;
    page_state.line_count = 0;
    lines_a_call.clear();
    write_whole_lines(recording_kernel, request, bytes.data(), line_total, offset);
    int64_t left = line_total;
    for (const int64_t lines : lines_a_call) {
      EXPECT_GE(lines, left < 64 ? left : 64) << "with " << fill << " bytes in the buffer";
      left -= lines;
    }
    EXPECT_EQ(left, 0);
  }
}

// Writes the lines as the plain path does, a page check before each, and
// through `kernel`, each from the page state that `start` sets, and
// compares the output and the page state left.
template <typename Start>
void expect_page_checks_kept(const WholeLinesKernel& kernel, const ListingRequest& request,
                             const unsigned char* bytes, int line_total, int64_t offset,
                             const std::string& where, Start start) {
  std::string expected;
  int64_t expected_line_count;
  int64_t expected_page_number;
  {
    OutputCapture capture;
    start();
    for (int line = 0; line < line_total; ++line) {
      page_check(request);
      const std::string one = reference_lines(bytes + line * line_width, 1, offset + 16 * line);
      output_bytes(one.data(), one.size());
    }
    expected = capture.text();
    expected_line_count = page_state.line_count;
    expected_page_number = page_state.page_number;
  }
  OutputCapture capture;
  poison_output_buffer();
  start();
  write_whole_lines(kernel, request, bytes, line_total, offset);
  EXPECT_EQ(capture.text(), expected) << where;
  EXPECT_EQ(page_state.line_count, expected_line_count) << where;
  EXPECT_EQ(page_state.page_number, expected_page_number) << where;
}

// Where a run starts on its page, each of `line_counts` in turn.
struct PageStart {
  int paginate;
  // first_header_pending: the run's first header, which has no form feed, is still to come
  int pending;
  // 0: the listing's first header is still to come
  int64_t page_number;
  // the lines on the page since its header
  std::vector<int64_t> line_counts;
};

TEST_P(whole_lines_test, headers_fall_between_the_same_lines) {
  std::vector<unsigned char> bytes(200 * line_width, 'x');
  for (size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<unsigned char>(at * 7);
  ListingRequest request{};
  start_listing_pages();
  // Line counts that put a header before the first line, after one line, in
  // the middle of a pair of lines, at the end of a run, and nowhere; page
  // numbers whose next headers gain a digit.
  const PageStart page_starts[] = {
      {.paginate = 1,
       .pending = 0,
       .page_number = 1,
       .line_counts = {0, 1, 2, 27, 28, 29, 30, 31, 58, 59, 60, 61}},
      {.paginate = 1, .pending = 0, .page_number = 8, .line_counts = {0, 1, 59, 60}},
      {.paginate = 1, .pending = 0, .page_number = 98, .line_counts = {1, 60}},
      {.paginate = 1, .pending = 1, .page_number = 0, .line_counts = {0, 61}},
      {.paginate = 0, .pending = 0, .page_number = 0, .line_counts = {0, 1, 30, 59, 60, 61}},
      {.paginate = 0, .pending = 1, .page_number = 0, .line_counts = {61}},
      {.paginate = 0, .pending = 0, .page_number = 1, .line_counts = {0, 60, 61, 1000}},
  };
  // Names that make headers of different lengths: the planner copies them
  // in 32-byte pieces. Offsets of 3 and of 10 digits take the kernels' narrow
  // and wide line layouts; the longest runs from the second reach 11 digits,
  // which the kernels take a line at a time.
  const std::string file_names[] = {"pages.bin", std::string(43, 'n'), std::string(80, 'w')};
  const int64_t offsets[] = {160, 9999999984 - 16 * 150};
  const int line_totals[] = {1, 2, 32, 33, 64, 65, 130, 200};

  const auto expect_headers_kept = [&](const std::string& file_name, int64_t offset,
                                       const PageStart& page, int64_t line_count, int line_total) {
    const std::string where = std::string(name()) + " with -p " + std::to_string(page.paginate) +
                              " from page " + std::to_string(page.page_number) + ", line count " +
                              std::to_string(line_count) + ", " + std::to_string(line_total) +
                              " lines at " + std::to_string(offset) + " of " + file_name;
    expect_page_checks_kept(*GetParam(), request, bytes.data(), line_total, offset, where, [&] {
      paginate = page.paginate;
      first_header_pending = page.pending;
      page_state.line_count = line_count;
      page_state.page_number = page.page_number;
      // The text shows the page, and before the first no header had its
      // form feed.
      show_page_number(page_state.header, page.page_number);
      if (page.page_number == 0) page_state.header_had_form_feed = false;
    });
  };
  for (const std::string& file_name : file_names) {
    snprintf(request.name, sizeof request.name, "%s", file_name.c_str());
    start_listing_pages();
    start_page(request);  // later pages reuse the text of the first
    for (const int64_t offset : offsets)
      for (const PageStart& page : page_starts)
        for (const int64_t line_count : page.line_counts)
          for (const int line_total : line_totals)
            expect_headers_kept(file_name, offset, page, line_count, line_total);
  }
}

// A line formatted alone, where the planner leaves one: a call's last line
// of an odd count, a page's first line alone after its header, a page's
// last line before the next header, and after a pair split by a header;
// at every digit count a position has, each its own layout in the kernels.
TEST_P(whole_lines_test, lone_lines_beside_headers_at_every_digit_count) {
  std::vector<unsigned char> bytes(125 * line_width);
  for (size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<unsigned char>(at * 11 + 3);
  ListingRequest request{};
  snprintf(request.name, sizeof request.name, "%s", "lone.bin");
  start_listing_pages();
  start_page(request);
  const PageState pages_at_start = page_state;
  for (int digits = 6; digits <= 19; ++digits) {
    // The last lines before the position gains a digit (19 digits: the
    // last positions there are), so that the runs keep one layout.
    int64_t top = INT64_MAX;
    if (digits < 19) {
      top = 1;
      for (int d = 0; d < digits; ++d) top *= 10;
    }
    const int64_t offset = digits == 6 ? 160 : (top - 1) / 16 * 16 - 125 * 16;
    for (const int64_t line_count :
         {int64_t{0}, int64_t{1}, int64_t{58}, int64_t{59}, int64_t{60}}) {
      for (const int line_total : {1, 3, 61, 63, 125}) {
        const std::string where = std::string(name()) + " at " + std::to_string(offset) +
                                  ", line count " + std::to_string(line_count) + ", " +
                                  std::to_string(line_total) + " lines";
        expect_page_checks_kept(*GetParam(), request, bytes.data(), line_total, offset, where, [&] {
          paginate = 1;
          first_header_pending = 0;
          page_state = pages_at_start;
          page_state.line_count = line_count;
        });
      }
    }
  }
}

// Long paginated listings, many pages to a call of a kernel: the runs
// stop where the output buffer and a call's runs run out, and where the
// page number gains a digit, and the listing goes on after them alike.
TEST_P(whole_lines_test, long_paginated_listings_keep_every_page_check) {
  const int most_lines = 4100;
  std::vector<unsigned char> bytes(most_lines * line_width);
  for (size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<unsigned char>(at * 13 + 5);
  ListingRequest request{};
  // A short header, and one longer than the pieces always copied.
  for (const std::string& file : {std::string("long.bin"), std::string(80, 'w')}) {
    for (const int64_t page_number : {int64_t{1}, int64_t{8}, int64_t{95}, int64_t{9990}}) {
      snprintf(request.name, sizeof request.name, "%s", file.c_str());
      for (const int64_t line_count : {int64_t{0}, int64_t{1}, int64_t{31}, int64_t{60}}) {
        for (const int line_total : {1999, 61 * 40, 61 * 40 + 1, most_lines}) {
          // The header text as it stands on the page the listing is at, its
          // number counted on from the first page's.
          start_listing_pages();
          paginate = 1;
          first_header_pending = 0;
          start_page(request);
          while (page_state.page_number < page_number) start_page(request);
          const PageState pages_at_start = page_state;
          const std::string where = std::string(name()) + " from page " +
                                    std::to_string(page_number) + " of " + file + ", line count " +
                                    std::to_string(line_count) + ", " + std::to_string(line_total) +
                                    " lines";
          expect_page_checks_kept(*GetParam(), request, bytes.data(), line_total, 160, where, [&] {
            paginate = 1;
            first_header_pending = 0;
            page_state = pages_at_start;
            page_state.line_count = line_count;
            page_state.page_number = page_number;
          });
        }
      }
    }
  }
}

// Whole pages whose headers only count their number on are planned by a
// loop of their own: were it no longer taken, listings would come out the
// same, only slower. Pages whose number gains a digit, and those split
// between two calls, take the general steps.
TEST_P(whole_lines_test, long_paginated_listings_take_the_loop_for_counted_pages) {
  constexpr int pages = 1000;
  std::vector<unsigned char> bytes(pages * lines_per_page * line_width, 'q');
  ListingRequest request{};
  OutputCapture capture;
  start_listing_pages();
  paginate = 1;
  first_header_pending = 0;
  const int64_t counted_before = pages_counted_in_loop;
  write(request, bytes.data(), pages * lines_per_page, 0);
  EXPECT_EQ(page_state.page_number, pages) << name();
  EXPECT_GE(pages_counted_in_loop - counted_before, pages * 9 / 10) << name();
}

}  // namespace
}  // namespace quop
