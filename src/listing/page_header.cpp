#include "listing/page_header.h"

#include <cstdio>

#include "output.h"
#include "platform.h"

namespace quop {

PageState page_state;

namespace {

// English whatever the locale: the header's layout is fixed.
constexpr const char* weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

void format_date_stamp(char* out, const std::tm* local) {
  if (local == nullptr || local->tm_wday < 0 || local->tm_wday > 6 || local->tm_mon < 0 ||
      local->tm_mon > 11) {
    snprintf(out, date_stamp_capacity, "%s", "??? ??? ?? ??:??:?? ????");
    return;
  }
  snprintf(out, date_stamp_capacity, "%s %s %02d %02d:%02d:%02d %4lld",
           weekday_names[local->tm_wday], month_names[local->tm_mon], local->tm_mday,
           local->tm_hour, local->tm_min, local->tm_sec,
           static_cast<long long>(local->tm_year) + 1900);
}

void start_listing_pages() {
  page_state.line_count = lines_per_page;
  page_state.page_number = 0;
  std::tm local;
  format_date_stamp(page_state.date_stamp, read_local_time(&local) ? &local : nullptr);
}

void write_page_header(const ListingRequest& request) {
  if (first_header_pending == 0 && paginate == 1) {
    output_text("\f");
  } else {
    first_header_pending = 0;
  }
  page_state.page_number += 1;
  page_state.line_count = 0;
  output_format("%s         quop r%s - hex/ascii dump          page: %d\n", page_state.date_stamp,
                revision_text, page_state.page_number);
  output_format("file: %s  start: %ld  count: %ld  end: %ld\n\n", request.name,
                static_cast<long>(request.start), static_cast<long>(request.count),
                static_cast<long>(request.end));
}

}  // namespace quop
