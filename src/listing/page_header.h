// The text of page headers: formatted once a listing, at its first header;
// every later page's differs only in its number, which is counted on in
// place. Text only: which page comes when is the page planner's.
#pragma once

#include <cstdint>
#include <ctime>

#include "listing/decimal.h"
#include "listing/listing_request.h"
#include "platform.h"
#include "run_settings.h"

namespace quop {

constexpr int date_stamp_capacity = 32;

// "Mon Jan 07 09:05:03 1991" into `out` (date_stamp_capacity characters);
// `local` is null when the time could not be converted, and then a stamp of
// the same width stands in.
void format_date_stamp(char* out, const std::tm* local);

// A header's length is that of its fixed words and line ends, then of what
// varies: the form feed, the date stamp (24 characters, or up to 31 for a
// year past 9999), the page number, the name and the request's numbers.
template <int size>
constexpr int length_of(const char (&)[size]) {
  return size - 1;
}
constexpr int page_header_words =
    length_of("         quop r") + length_of(" - hex/ascii dump          page: ") +
    length_of("file: ") + length_of("  start: ") + length_of("  count: ") + length_of("  end: ") +
    revision_length + 3 * line_end_length;
constexpr int longest_request_number = length_of("-2147483648");
constexpr int longest_page_header = 1 + (date_stamp_capacity - 1) + page_header_words +
                                    (longest_decimal - 1) + argument_capacity +
                                    3 * longest_request_number;
// No form feed, no name, numbers of one digit.
constexpr int shortest_page_header = 24 + page_header_words + 1 + 3;

// The header's text may be read up to this many bytes past its end, so that
// it can be copied in whole vector registers.
constexpr int page_header_overread = 32;

struct HeaderText {
  // A form feed, line 1 with the page number, line 2 and the blank line.
  char text[longest_page_header + page_header_overread];
  int length;        // of text, the form feed included
  int number_start;  // where the page number's digits are
  int number_end;
  int64_t number;  // the page number the text shows
};

// A header ready to copy: with its form feed, or without.
struct PageHeaderText {
  const char* text;
  int length;
};

inline PageHeaderText header_to_copy(const HeaderText& header, bool form_feed) {
  const int skip = form_feed ? 0 : 1;
  return {header.text + skip, header.length - skip};
}

// Formats the whole header of page 1.
void format_page_header(HeaderText& header, const char* date_stamp, const ListingRequest& request);

// Writes `number` in place of the number the text shows.
void show_page_number(HeaderText& header, int64_t number);

}  // namespace quop
