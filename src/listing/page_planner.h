// The pages of a listing: the page state, the header that heads each page,
// and the planner that lays whole lines out between headers for a kernel.
// Everything that moves the page state on is here, for the plain path's
// page check and for the kernels' runs alike.
#pragma once

#include <cstdint>

#include "listing/kernels/kernel.h"
#include "listing/listing_request.h"
#include "listing/page_header.h"
#include "run_settings.h"

namespace quop {

constexpr int lines_per_page = 61;

struct PageState {
  int64_t line_count;   // dump lines since the last header; grows without bound when not paginating
  int64_t page_number;  // pages of this listing so far
  char date_stamp[date_stamp_capacity];  // local time when the listing started
  HeaderText header;                     // the last header's text, which the next one reuses
  // The last header had its form feed: the header of the page after it
  // only counts the number on. -p takes effect only between listings, which
  // reset this, and the pending first header clears only at a header, so
  // that header's form feed is settled too.
  bool header_had_form_feed;
};
extern PageState page_state;

// Resets the page state and takes the date stamp; runs once per listing,
// before its input is opened.
void start_listing_pages();

// The page state's own steps; every change to it goes through these.

// The header shows this page's number and had its form feed: the next
// page's header is the same text with the number counted on.
inline bool header_counts_on() {
  return page_state.header_had_form_feed && page_state.header.number == page_state.page_number;
}

// Counts the header's page number on in its text, the last digit held here
// (in a register, in a loop over pages); the caller moves the page state on
// with pages_counted_on(). False when the number gains a digit.
class PageNumberCounter {
 public:
  explicit PageNumberCounter(HeaderText& header)
      : first_(header.text + header.number_start),
        last_(header.text + header.number_end - 1),
        digit_(*last_) {}

  bool count_on() {
    if (!count_on_held()) return false;
    *last_ = digit_;
    return true;
  }

  // The same, with the last digit left out of the text until settle(): a
  // copy of the text must then put last_digit() at last_digit_in_text().
  // Copied from a text just stored to, the header would wait for that store.
  bool count_on_held() {
    if (digit_ != '9') {
      ++digit_;
      return true;
    }
    if (last_ == first_ || !quop::count_on(first_, last_ - 1)) return false;
    *last_ = digit_ = '0';
    return true;
  }
  char last_digit() const { return digit_; }
  const char* last_digit_in_text() const { return last_; }
  void settle() { *last_ = digit_; }

 private:
  const char* first_;
  char* last_;
  char digit_;
};

// After `pages` headers that counted their number on, with `line_count`
// lines counted on the last page.
inline void pages_counted_on(int64_t pages, int64_t line_count) {
  page_state.page_number += pages;
  page_state.header.number += pages;
  page_state.line_count = line_count;
}

// A header written anew: the first of a listing, one whose form feed or
// number changes.
PageHeaderText next_page_header_slowly(const ListingRequest& request);

// Moves the page state on to the next page and gives its header, which
// stays as it is until the next call.
inline PageHeaderText next_page_header(const ListingRequest& request) {
  if (header_counts_on() && PageNumberCounter(page_state.header).count_on()) {
    pages_counted_on(1, 0);
    return header_to_copy(page_state.header, true);
  }
  return next_page_header_slowly(request);
}

// The page check, run before each dump line of the plain path is written:
// counts the line and writes the header it calls for first.
void write_page_header(const ListingRequest& request);
inline void page_check(const ListingRequest& request) {
  page_state.line_count += 1;
  if (page_state.line_count > lines_per_page - 1 &&
      (paginate == 1 || page_state.page_number == 0)) {
    write_page_header(request);
  }
}

// Writes `line_total` whole lines from `bytes` (16 each), the first at
// `line_offset`, with `kernel`: as if a page check stood before each line,
// with the headers it calls for among them. The positions must share their
// layout (PositionDigits::lines_sharing_layout) for the kernel's fastest way.
void write_whole_lines(const WholeLinesKernel& kernel, const ListingRequest& request,
                       const unsigned char* bytes, int64_t line_total, int64_t line_offset);

// Pages the tight loop for pages that only count their number on has
// planned: tests check that long paginated listings take it.
extern int64_t pages_counted_in_loop;

}  // namespace quop
