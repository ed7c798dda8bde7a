// The pages of a listing: the page state and every step that moves it on,
// for the plain path's page check and the run planner's runs alike.
#pragma once

#include <cstdint>

#include "listing/listing_request.h"
#include "listing/page_header.h"
#include "run_settings.h"

namespace quop {

constexpr int lines_per_page = 61;

struct PageState {
  int64_t line_count;  // dump lines since the last header; grows without bound when not paginating
  // The one page number: pages of this listing so far, which the last
  // header's text shows once there is one; the text keeps no copy.
  int64_t page_number;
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

// The lines the page check lets through after `line_count` before the
// next header, and those it lets through now (all, once the listing's one
// header is written without -p).
constexpr int64_t free_lines_after(int64_t line_count) {
  return line_count < lines_per_page - 1 ? lines_per_page - 1 - line_count : 0;
}
int64_t free_lines_now();

// `lines` lines pass with no header among them.
void count_lines(int64_t lines);

// Starts the next page, with `lines_counted` lines counted on it after
// its header (0 for the page check's own line), and gives its header,
// whose text stays as it is until the next page starts.
PageHeaderText start_page(const ListingRequest& request, int64_t lines_counted = 0);

// The last header had its form feed: the next page's header is the same
// text with the number counted on.
bool header_counts_on();

// After `pages` pages whose headers counted the text's number on (see
// PageNumberCounter), with `line_count` lines counted on the last.
void pages_counted_on(int64_t pages, int64_t line_count);

// The page check, run before each dump line of the plain path is written:
// counts the line and writes the header it calls for first.
void page_check(const ListingRequest& request);

}  // namespace quop
