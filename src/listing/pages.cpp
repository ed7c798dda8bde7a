/*
 * Keeps a listing's line and page counts in step with its header text, for lines checked singly
 * and for runs planned ahead. start_listing_pages comes first, since the later steps build on the
 * counts it sets.
 */
#include "listing/pages.h"

#include <cstddef>
#include <cstring>

#include "output.h"
#include "platform.h"

namespace quop {

PageState page_state;

void start_listing_pages() {
  // A full count makes a header due before the first line: its check raises 61 to 62, past the
  // limit of 60.
  page_state.line_count = lines_per_page;
  page_state.page_number = 0;
  page_state.header_had_form_feed = false;
  std::tm local{};  // zeroed, so that no platform can leave stack bytes in the stamp
  format_date_stamp(page_state.date_stamp, read_local_time(&local) ? &local : nullptr);
}

int64_t free_lines_now() {
  if (paginate != 1 && page_state.page_number != 0) return INT64_MAX;
  return free_lines_after(page_state.line_count);
}

PageHeaderText start_page(const ListingRequest& request, int64_t lines_counted) {
  const bool form_feed = first_header_pending == 0 && paginate == 1;
  // With -p, a pending first header goes without a form feed and clears the flag, so the next
  // header has one.
  if (!form_feed) first_header_pending = 0;
  page_state.page_number += 1;
  page_state.line_count = lines_counted;
  page_state.header_had_form_feed = form_feed;
  show_page(page_state.header, page_state.page_number, page_state.date_stamp, request);
  return header_to_copy(page_state.header, form_feed);
}

void count_lines(int64_t lines) {
  page_state.line_count += lines;
}

bool header_counts_on() {
  return page_state.header_had_form_feed;
}

void pages_counted_on(int64_t pages, int64_t line_count) {
  page_state.page_number += pages;
  page_state.line_count = line_count;
}

void page_check(const ListingRequest& request) {
  page_state.line_count += 1;
  // The line that calls for a header counts as 0 and 60 more pass, so a page holds 61 lines.
  if (page_state.line_count <= lines_per_page - 1 || (paginate != 1 && page_state.page_number != 0))
    return;
  static_assert(longest_page_header <= output_smallest_limit);
  char* const out = output_reserve(longest_page_header);
  const PageHeaderText header = start_page(request);
  memcpy(out, header.text, static_cast<size_t>(header.length));
  output_commit(out + header.length);
}

}  // namespace quop
