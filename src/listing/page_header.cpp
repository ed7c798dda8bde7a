#include "listing/page_header.h"

#include <cstdio>
#include <cstring>

#include "output.h"
#include "platform.h"

namespace quop {

PageState page_state;

namespace {

// English whatever the locale: the header's layout is fixed.
constexpr const char* weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Every page of a listing has the same header but for its number, so the
// text is formatted once, at the listing's first header, and later pages
// only count the number on as decimal text.
struct HeaderText {
  char text[360];    // a form feed, line 1 with the page number, line 2 and the blank line
  int length;        // of text, the form feed included
  int number_start;  // where the page number's digits are
  int number_end;
  int64_t number;  // the page number the text shows
};
HeaderText header_text;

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
  if (header.length + growth > static_cast<int>(sizeof header.text)) return;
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
  std::tm local;
  format_date_stamp(page_state.date_stamp, read_local_time(&local) ? &local : nullptr);
}

void write_page_header(const ListingRequest& request) {
  HeaderText& header = header_text;
  const bool form_feed = first_header_pending == 0 && paginate == 1;
  if (!form_feed) first_header_pending = 0;
  page_state.page_number += 1;
  page_state.line_count = 0;
  if (page_state.page_number == 1) {
    const int number_start = format_length(
        snprintf(header.text, sizeof header.text,
                 "\f%s         quop r%s - hex/ascii dump          page: ", page_state.date_stamp,
                 revision_text),
        sizeof header.text);
    const int room = static_cast<int>(sizeof header.text) - number_start;
    header.length =
        number_start +
        format_length(snprintf(header.text + number_start, room,
                               "1\nfile: %s  start: %ld  count: %ld  "
                               "end: %ld\n\n",
                               request.name, static_cast<long>(request.start),
                               static_cast<long>(request.count), static_cast<long>(request.end)),
                      room);
    header.number_start = number_start;
    header.number_end = number_start + 1;
    header.number = 1;
  } else if (page_state.page_number == header.number + 1 &&
             header.text[header.number_end - 1] != '9') {
    header.text[header.number_end - 1] += 1;
    header.number += 1;
  } else {
    show_page_number(header, page_state.page_number);
  }
  const int skip = form_feed ? 0 : 1;
  const size_t length = static_cast<size_t>(header.length - skip);
  static_assert(sizeof header.text <= output_smallest_limit);
  char* const out = output_reserve(length);
  memcpy(out, header.text + skip, length);
  output_commit(out + length);
}

}  // namespace quop
