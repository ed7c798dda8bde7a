/*
 * Checks the text of page headers from both ends: the date stamp inside them, and whole headers as
 * a listing writes them. The stamp tests hand format_date_stamp broken-down times, so no clock or
 * time zone takes part. The header tests share the global page state, which start_listing_pages
 * sets up, and drive it through page_check or start_page. What page_check writes is collected by
 * an OutputCapture and compared with text put together in the test.
 */
#include "listing/page_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "listing/pages.h"
#include "named_rows.h"
#include "output_capture.h"
#include "run_settings.h"
#include "run_state_guard.h"

namespace quop {
namespace {

using quop_test::PrintTo;  // rows print by their names

// One row of the stamp table: a time as people write it, and the text it has to give.
struct StampCase {
  // GoogleTest accepts only letters, digits and underscores in the name of a parameterized test,
  // and no name twice in one instantiation.
  std::string name;
  // The year is the full one and the month counts from 1, while the weekday already counts as
  // tm_wday does, from Sunday as 0: the row for 30 June 2024 has weekday 0 and expects "Sun".
  int year, month, day, weekday, hour, minute, second;
  const char* stamp;
};

class date_stamp_test : public testing::TestWithParam<StampCase> {};

// The test copies the weekday from the row and never works it out from the date, so a new row must
// bring the right one itself.
TEST_P(date_stamp_test, formats_the_broken_down_time) {
  const StampCase& c = GetParam();
  std::tm local{};
  // tm_year counts from 1900 and may be negative: the year 999 is stored as -901, and 12345 as
  // 10445.
  local.tm_year = c.year - 1900;
  // tm_mon counts from 0, so January's 1 becomes 0 and December's 12 becomes 11.
  local.tm_mon = c.month - 1;
  local.tm_mday = c.day;
  local.tm_wday = c.weekday;
  local.tm_hour = c.hour;
  local.tm_min = c.minute;
  local.tm_sec = c.second;
  // The longest row needs 26 bytes here: 25 characters for the year 12345, and the terminating
  // null.
  char stamp[date_stamp_capacity];
  format_date_stamp(stamp, &local);
  EXPECT_STREQ(stamp, c.stamp);
}

// The rows pin down the padding: day, hour, minute and second get a leading zero, but a short year
// gets blanks up to four places, so 7 ends the stamp as three blanks and "7". A year of five
// digits is not cut, which makes that stamp 25 characters instead of 24. Second 60 is valid in a
// std::tm and has to be printed as it is.
INSTANTIATE_TEST_SUITE_P(times, date_stamp_test,
                         testing::Values(StampCase{.name = "leading_zeros",
                                                   .year = 1991,
                                                   .month = 1,
                                                   .day = 7,
                                                   .weekday = 1,
                                                   .hour = 9,
                                                   .minute = 5,
                                                   .second = 3,
                                                   .stamp = "Mon Jan 07 09:05:03 1991"},
                                         StampCase{.name = "midnight",
                                                   .year = 2026,
                                                   .month = 12,
                                                   .day = 22,
                                                   .weekday = 2,
                                                   .hour = 0,
                                                   .minute = 0,
                                                   .second = 0,
                                                   .stamp = "Tue Dec 22 00:00:00 2026"},
                                         StampCase{.name = "last_second_of_a_leap_day",
                                                   .year = 2000,
                                                   .month = 2,
                                                   .day = 29,
                                                   .weekday = 2,
                                                   .hour = 23,
                                                   .minute = 59,
                                                   .second = 59,
                                                   .stamp = "Tue Feb 29 23:59:59 2000"},
                                         StampCase{.name = "leap_second",
                                                   .year = 2024,
                                                   .month = 6,
                                                   .day = 30,
                                                   .weekday = 0,
                                                   .hour = 12,
                                                   .minute = 30,
                                                   .second = 60,
                                                   .stamp = "Sun Jun 30 12:30:60 2024"},
                                         StampCase{.name = "three_digit_year_is_padded",
                                                   .year = 999,
                                                   .month = 3,
                                                   .day = 1,
                                                   .weekday = 5,
                                                   .hour = 1,
                                                   .minute = 2,
                                                   .second = 3,
                                                   .stamp = "Fri Mar 01 01:02:03  999"},
                                         StampCase{.name = "one_digit_year_is_padded",
                                                   .year = 7,
                                                   .month = 11,
                                                   .day = 9,
                                                   .weekday = 6,
                                                   .hour = 4,
                                                   .minute = 5,
                                                   .second = 6,
                                                   .stamp = "Sat Nov 09 04:05:06    7"},
                                         StampCase{.name = "past_2038",
                                                   .year = 2038,
                                                   .month = 7,
                                                   .day = 15,
                                                   .weekday = 4,
                                                   .hour = 18,
                                                   .minute = 0,
                                                   .second = 9,
                                                   .stamp = "Thu Jul 15 18:00:09 2038"},
                                         StampCase{.name = "five_digit_year_widens",
                                                   .year = 12345,
                                                   .month = 8,
                                                   .day = 31,
                                                   .weekday = 3,
                                                   .hour = 10,
                                                   .minute = 11,
                                                   .second = 12,
                                                   .stamp = "Wed Aug 31 10:11:12 12345"}),
                         quop_test::case_name);

// Only the length is checked, not the wording. The 24 characters are those of an ordinary stamp: 3
// for the weekday, 3 for the month, 2 for the day, 8 for the time, 4 for the year and 4 blanks
// between them.
TEST(date_stamp_test, a_failed_conversion_keeps_the_width) {
  char stamp[date_stamp_capacity];
  // A null pointer is what std::localtime returns when it cannot convert a time.
  format_date_stamp(stamp, nullptr);
  EXPECT_EQ(std::string(stamp).size(), 24u);
  std::tm out_of_range{};
  // Weekdays run from 0 to 6, so there is no day name for 9.
  out_of_range.tm_wday = 9;
  format_date_stamp(stamp, &out_of_range);
  EXPECT_EQ(std::string(stamp).size(), 24u);
}

// Headers of one long paginated listing: the page number is counted on in
// the header's text, so the numbers that gain a digit are the ones to watch.
TEST(page_header_test, page_numbers_count_on_across_digit_counts) {
  ListingRequest request{};
  snprintf(request.name, sizeof request.name, "%s", "pages.bin");
  request.start = 5;
  request.count = -1;
  request.end = 4000000;
  const RunStateGuard settings;
  paginate = 1;
  first_header_pending = 1;
  start_listing_pages();
  // The stamp is read after start_listing_pages and only once: each header of the listing must
  // repeat it, however long the loop below takes.
  const std::string stamp = page_state.date_stamp;
  // Builds the header a page should have. The name, start, count and end in its second line repeat
  // the values put into the request above, so the two must be changed together. An empty line
  // closes the header.
  const auto header = [&](int page, bool form_feed) {
    return std::string(form_feed ? "\f" : "") + stamp +
           "         quop r" QUOP_TEST_REVISION " - hex/ascii dump          page: " +
           std::to_string(page) +
           QUOP_LINE_END
           "file: pages.bin  start: 5  count: -1  end: 4000000" QUOP_LINE_END QUOP_LINE_END;
  };
  // The page check of a page's last line: its header.
  const auto write_page_header = [&] {
    // One short of a full page, the count makes the next check start a new page, so headers follow
    // one another with no dump lines between them.
    page_state.line_count = lines_per_page - 1;
    page_check(request);
  };
  std::string expected, written;
  {
    OutputCapture capture;
    // The range passes 9 to 10, 99 to 100 and 999 to 1000, where the number takes one more
    // character and the text after it has to move along.
    for (int page = 1; page <= 1001; ++page) {
      write_page_header();
      // The first header has no form feed, since nothing comes before it; from page 2 on each
      // starts with one.
      expected += header(page, page > 1);
    }
    // The text is taken while the capture still exists, because the file behind it is a member and
    // goes with it.
    written = capture.text();
  }
  EXPECT_EQ(written, expected);
  // A listing put at a page of five digits, whose next header but one gains
  // the sixth.
  {
    // A new capture has a file of its own, so the 1001 headers above are not in its text.
    OutputCapture capture;
    // The number is held twice, as a value and as digits in the header's text, and both have to be
    // set. With the value alone changed, the text would still count on from 1001.
    page_state.page_number = 99998;
    show_page_number(page_state.header, 99998);
    write_page_header();
    write_page_header();
    EXPECT_EQ(capture.text(), header(99999, true) + header(100000, true));
  }
}

// The run planner copies headers in pieces that assume no header is shorter.
TEST(page_header_test, the_shortest_header_is_as_long_as_stated) {
  // No name and no numbers are filled in, which keeps the header's second line at its shortest.
  ListingRequest request{};
  const RunStateGuard settings;
  paginate = 0;
  first_header_pending = 1;
  start_listing_pages();
  // The first header of a listing is the shortest kind: its page number has one digit and no form
  // feed leads it.
  const PageHeaderText header = start_page(request);
  // Equality, not a lower bound: if the header's wording grows or shrinks, the constant has to
  // follow.
  EXPECT_EQ(header.length, shortest_page_header);
  // The stamp is part of the header's length, so its own 24 characters are checked as well.
  EXPECT_EQ(static_cast<int>(strlen(page_state.date_stamp)), 24);
  EXPECT_NE(header.text[0], '\f');
}

}  // namespace
}  // namespace quop
