/*
 * Builds the header text once, for page 1, and after that edits only the digits of its page number
 * in place. The page 1 formatting records where those digits stand, and the later steps rely on
 * these offsets, so page 1 has to come first. The date stamp is made separately and passed in as
 * text.
 */
#include "listing/page_header.h"

#include <cstdio>
#include <cstring>

namespace quop {

namespace {

// English whatever the locale: the header's layout is fixed.
constexpr const char* weekday_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Turns snprintf's result into the characters really stored: an error counts as 0, and a result of
// 40 for a capacity of 32 gives 31.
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
  // The year is widened before 1900 is added, so that a huge tm_year cannot overflow an int.
  snprintf(out, date_stamp_capacity, "%s %s %02d %02d:%02d:%02d %4lld",
           weekday_names[local->tm_wday], month_names[local->tm_mon], local->tm_mday,
           local->tm_hour, local->tm_min, local->tm_sec,
           static_cast<long long>(local->tm_year) + 1900);
}

namespace {

// The whole header of page 1.
void format_page_header(HeaderText& header, const char* date_stamp, const ListingRequest& request) {
  // The room holds the longest header, so nothing is ever cut.
  constexpr int room = longest_page_header + 1;
  static_assert(room <= sizeof header.text);
  const int number_start = format_length(
      snprintf(header.text, room,
               "\f%s         quop r%s - hex/ascii dump          page: ", date_stamp, revision_text),
      room);
  // The second piece overwrites the first's terminating null and begins with the page number, so
  // number_start is the index of its "1".
  header.length =
      number_start +
      format_length(snprintf(header.text + number_start, room - number_start,
                             "1" QUOP_LINE_END "file: %s  start: %ld  "
                             "count: %ld  end: %ld" QUOP_LINE_END QUOP_LINE_END,
                             request.name, static_cast<long>(request.start),
                             static_cast<long>(request.count), static_cast<long>(request.end)),
                    room - number_start);
  header.number_start = number_start;
  header.number_end = number_start + 1;
}

}  // namespace

void show_page_number(HeaderText& header, int64_t number) {
  char digits[longest_decimal];
  const int length =
      static_cast<int>(write_decimal(digits, static_cast<uint64_t>(number)) - digits);
  // From 99 to 100 growth is 1: the tail moves first, or the third digit would overwrite its first
  // character. The terminating null stays behind, so only length tells where the text ends.
  const int growth = length - (header.number_end - header.number_start);
  // A number of up to 19 digits fits: longest_page_header counts them.
  memmove(header.text + header.number_end + growth, header.text + header.number_end,
          static_cast<size_t>(header.length - header.number_end));
  memcpy(header.text + header.number_start, digits, static_cast<size_t>(length));
  header.number_end += growth;
  header.length += growth;
}

void show_page(HeaderText& header, int64_t page_number, const char* date_stamp,
               const ListingRequest& request) {
  if (page_number == 1) {
    format_page_header(header, date_stamp, request);
  } else if (!count_on(header.text + header.number_start, header.text + header.number_end - 1)) {
    show_page_number(header, page_number);
  }
}

}  // namespace quop
