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
// text is formatted once, at the listing's first header.
struct HeaderText {
  char stamp_line[96];  // line 1 up to the page number
  int stamp_line_length;
  char file_line[192];  // the end of line 1, line 2 and the blank line
  int file_line_length;
};
HeaderText header_text;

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
  HeaderText& text = header_text;
  // A form feed, both lines, the page number and the blank line.
  char* out = output_reserve(1 + sizeof text.stamp_line + 24 + sizeof text.file_line);
  if (first_header_pending == 0 && paginate == 1) {
    *out++ = '\f';
  } else {
    first_header_pending = 0;
  }
  page_state.page_number += 1;
  page_state.line_count = 0;
  if (page_state.page_number == 1) {
    text.stamp_line_length = format_length(
        snprintf(text.stamp_line, sizeof text.stamp_line,
                 "%s         quop r%s - hex/ascii dump          page: ", page_state.date_stamp,
                 revision_text),
        sizeof text.stamp_line);
    text.file_line_length =
        format_length(snprintf(text.file_line, sizeof text.file_line,
                               "\nfile: %s  start: %ld  count: %ld  end: %ld\n\n", request.name,
                               static_cast<long>(request.start), static_cast<long>(request.count),
                               static_cast<long>(request.end)),
                      sizeof text.file_line);
  }
  memcpy(out, text.stamp_line, static_cast<size_t>(text.stamp_line_length));
  out += text.stamp_line_length;
  char number[24];
  char* digit = number + sizeof number;
  uint64_t value = static_cast<uint64_t>(page_state.page_number);
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  const size_t number_length = static_cast<size_t>(number + sizeof number - digit);
  memcpy(out, digit, number_length);
  out += number_length;
  memcpy(out, text.file_line, static_cast<size_t>(text.file_line_length));
  output_commit(out + text.file_line_length);
}

}  // namespace quop
