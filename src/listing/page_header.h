// Page headers: one before each listing's first dump line, and with -p one
// per 61 dump lines, every header but the run's first after a form feed.
#pragma once

#include <cstdint>
#include <ctime>

#include "listing_request_record.h"
#include "platform.h"
#include "run_settings.h"

namespace quop {

constexpr int date_stamp_capacity = 32;
constexpr int lines_per_page = 61;

struct PageState {
  int64_t line_count;   // dump lines since the last header; grows without bound when not paginating
  int64_t page_number;  // pages of this listing so far
  char date_stamp[date_stamp_capacity];  // local time when the listing started
};
extern PageState page_state;

// Resets the page state and takes the date stamp; runs once per listing,
// before its input is opened.
void start_listing_pages();

// The optional form feed and the header lines of a page, ready to copy.
// The text may be read up to page_header_overread bytes past its end, so
// that the page planner can copy it in whole vector registers.
struct PageHeaderText {
  const char* text;
  int length;
};
// Room for the longest header: 357 characters and its three line ends.
constexpr int longest_page_header = 357 + 3 * line_end_length;
// No form feed, no name, numbers of one digit: 107 characters, the three
// line ends and the revision.
constexpr int shortest_page_header = 107 + 3 * line_end_length + revision_length;
constexpr int page_header_overread = 32;

// Every page of a listing has the same header but for its number, so the
// text is formatted once, at the listing's first header, and later pages
// only count the number on as decimal text.
struct HeaderText {
  // A form feed, line 1 with the page number, line 2 and the blank line.
  char text[longest_page_header + page_header_overread];
  int length;        // of text, the form feed included
  int number_start;  // where the page number's digits are
  int number_end;
  int64_t number;  // the page number the text shows
  // The number this header showed when it had its form feed, -1 otherwise.
  // Only the header of the page after it may just count the last digit on:
  // -p takes effect only between listings, which reset this, and the
  // pending first header clears only at a header, so that header's form
  // feed is settled too.
  int64_t page_with_form_feed = -1;
};
extern HeaderText header_text;

PageHeaderText next_page_header_slowly(const ListingRequest& request);

// Moves the page state on to the next page and gives its header, which
// stays as it is until the next call.
// Counts the decimal number from `first` to `last`, its last digit, on by
// one, carrying as far as it must; false, with the digits unchanged, when
// the number would gain a digit and must be written anew.
inline __attribute__((always_inline)) bool count_number_on(const char* first, char* last) {
  char* digit = last;
  while (*digit == '9') {
    if (digit == first) return false;
    --digit;
  }
  *digit += 1;
  while (digit < last) *++digit = '0';
  return true;
}

inline PageHeaderText next_page_header(const ListingRequest& request) {
  HeaderText& header = header_text;
  if (page_state.page_number != header.page_with_form_feed ||
      !count_number_on(header.text + header.number_start, header.text + header.number_end - 1)) {
    return next_page_header_slowly(request);
  }
  header.number += 1;
  header.page_with_form_feed += 1;
  page_state.page_number += 1;
  page_state.line_count = 0;
  return {header.text, header.length};
}

// Writes the optional form feed and the header lines for the next page.
void write_page_header(const ListingRequest& request);

// The page check, run before each dump line is written: counts the line and
// tells whether a header must come first.
inline bool page_header_due() {
  page_state.line_count += 1;
  return page_state.line_count > lines_per_page - 1 &&
         (paginate == 1 || page_state.page_number == 0);
}

inline void page_check(const ListingRequest& request) {
  if (page_header_due()) write_page_header(request);
}

// For writers that format several lines together: how many more dump lines
// the page check would let through without a header, and the counting of
// such lines, which stands for their page checks.
inline int64_t lines_before_header() {
  if (paginate != 1 && page_state.page_number != 0) return INT64_MAX;
  const int64_t free_lines = lines_per_page - 1 - page_state.line_count;
  return free_lines > 0 ? free_lines : 0;
}

inline void count_lines_without_header(int64_t lines) {
  page_state.line_count += lines;
}

// "Mon Jan 07 09:05:03 1991" into `out` (date_stamp_capacity characters);
// `local` is null when the time could not be converted, and then a stamp of
// the same width stands in.
void format_date_stamp(char* out, const std::tm* local);

}  // namespace quop
