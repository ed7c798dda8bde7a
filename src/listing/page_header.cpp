#include "listing/page_header.h"

#include <cstdio>
#include <cstring>

#include "output.h"
#include "platform.h"

namespace quop {

PageState page_state;
HeaderText header_text;

namespace {

// English whatever the locale: the header's layout is fixed.
constexpr const char* weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Writes `number` into the text in place of the one it shows.
void show_page_number(HeaderText& header, int64_t number) {
  char digits[24];
  char* first = digits + sizeof digits;
  uint64_t value = static_cast<uint64_t>(number);
  do {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const int length = static_cast<int>(digits + sizeof digits - first);
  const int growth = length - (header.number_end - header.number_start);
  if (header.length + growth > longest_page_header) return;
  memmove(header.text + header.number_end + growth, header.text + header.number_end,
          static_cast<size_t>(header.length - header.number_end));
  memcpy(header.text + header.number_start, first, static_cast<size_t>(length));
  header.number_end += growth;
  header.length += growth;
  header.number = number;
}

int format_length(int length, int capacity) {
  return length < 0 ? 0 : length < capacity ? length : capacity - 1;
}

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
  header_text.page_with_form_feed = -1;
  std::tm local;
  format_date_stamp(page_state.date_stamp, read_local_time(&local) ? &local : nullptr);
}

PageHeaderText next_page_header_slowly(const ListingRequest& request) {
  HeaderText& header = header_text;
  const bool form_feed = first_header_pending == 0 && paginate == 1;
  if (!form_feed) first_header_pending = 0;
  page_state.page_number += 1;
  page_state.line_count = 0;
  if (page_state.page_number == 1) {
    const int number_start = format_length(
        snprintf(header.text, longest_page_header,
                 "\f%s         quop r%s - hex/ascii dump          page: ", page_state.date_stamp,
                 revision_text),
        longest_page_header);
    const int room = longest_page_header - number_start;
    header.length =
        number_start +
        format_length(snprintf(header.text + number_start, room,
                               "1" QUOP_LINE_END "file: %s  start: %ld  count: %ld  "
                               "end: %ld" QUOP_LINE_END QUOP_LINE_END,
                               request.name, static_cast<long>(request.start),
                               static_cast<long>(request.count), static_cast<long>(request.end)),
                      room);
    header.number_start = number_start;
    header.number_end = number_start + 1;
    header.number = 1;
  } else if (page_state.page_number == header.number + 1 &&
             count_number_on(header.text + header.number_start,
                             header.text + header.number_end - 1)) {
    header.number += 1;
  } else {
    show_page_number(header, page_state.page_number);
  }
  header.page_with_form_feed = form_feed ? header.number : -1;
  const int skip = form_feed ? 0 : 1;
  return {header.text + skip, header.length - skip};
}

void write_page_header(const ListingRequest& request) {
  const PageHeaderText header = next_page_header(request);
  static_assert(longest_page_header <= output_smallest_limit);
  char* const out = output_reserve(static_cast<size_t>(header.length));
  memcpy(out, header.text, static_cast<size_t>(header.length));
  output_commit(out + header.length);
}

}  // namespace quop
