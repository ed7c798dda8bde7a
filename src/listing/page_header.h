// Page headers: one before each listing's first dump line, and with -p one
// per 61 dump lines, every header but the run's first after a form feed.
#pragma once

#include <ctime>

#include "cli/listing_request.h"
#include "run_settings.h"

namespace quop {

constexpr int date_stamp_capacity = 32;
constexpr int lines_per_page = 61;

struct PageState {
  int line_count;                        // dump lines written since the last header
  int page_number;                       // pages of this listing so far
  char date_stamp[date_stamp_capacity];  // local time when the listing started
};
extern PageState page_state;

// Resets the page state and takes the date stamp; runs once per listing,
// before its input is opened.
void start_listing_pages();

// Writes the optional form feed and the header lines for the next page.
void write_page_header(const ListingRequest& request);

// Runs before each dump line is written; may write a header first.
inline void page_check(const ListingRequest& request) {
  page_state.line_count += 1;
  if (page_state.line_count > lines_per_page - 1 &&
      (paginate == 1 || page_state.page_number == 0)) {
    write_page_header(request);
  }
}

// "Mon Jan 07 09:05:03 1991" into `out` (date_stamp_capacity characters);
// `local` is null when the time could not be converted, and then a stamp of
// the same width stands in.
void format_date_stamp(char* out, const std::tm* local);

}  // namespace quop
