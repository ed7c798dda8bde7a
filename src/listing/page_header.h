// The text of page headers: formatted once a listing, at its first header;
// every later page's differs only in its number, which is counted on in
// place. Text only: the page number itself, and which page comes when, are
// the page state's (pages.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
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

// It shows the page state's page number and keeps none of its own.
struct HeaderText {
  // A form feed, line 1 with the page number, line 2 and the blank line.
  char text[longest_page_header + page_header_overread];
  int length;        // of text, the form feed included
  int number_start;  // where the page number's digits are
  int number_end;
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

// Brings the text from the page before `page_number` of the listing of
// `request` to that page: the whole header at page 1, the number counted on
// after it, or written anew where it gains a digit.
void show_page(HeaderText& header, int64_t page_number, const char* date_stamp,
               const ListingRequest& request);

// Writes `number` in place of the number the text shows; tests start a
// listing at a page of their choosing with it.
void show_page_number(HeaderText& header, int64_t number);

// Counts the text's page number on, a page at a time, for the run planner's
// loop over pages, which counts the pages themselves into the page state.
// The last digit is held here, in a register, until settle(). False when
// the number gains a digit: show_page() then writes it anew.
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
  // Copied from a text just stored to, the header would wait for that
  // store, page after page.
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

// Copies a header in 32-byte pieces, which the compiler keeps inline; the
// first five unconditionally: they cover most headers, and the shortest
// header leaves them less than a line to write past it. Past the header
// they write into the line that always follows it, which is written
// afterwards. `longer`: the header may take more than the first pieces.
constexpr ptrdiff_t header_piece = 32;
constexpr int whole_header_pieces = 5;
static_assert(page_header_overread >= header_piece);
static_assert(whole_header_pieces * header_piece <= longest_page_header);
template <bool longer = true>
inline __attribute__((always_inline)) void copy_page_header(char* out, PageHeaderText header) {
  static_assert(whole_header_pieces == 5);
  memcpy(out, header.text, header_piece);
  memcpy(out + header_piece, header.text + header_piece, header_piece);
  memcpy(out + 2 * header_piece, header.text + 2 * header_piece, header_piece);
  memcpy(out + 3 * header_piece, header.text + 3 * header_piece, header_piece);
  memcpy(out + 4 * header_piece, header.text + 4 * header_piece, header_piece);
  if constexpr (longer) {
    for (ptrdiff_t at = whole_header_pieces * header_piece; at < header.length;
         at += header_piece) {
      memcpy(out + at, header.text + at, header_piece);
    }
  }
}

}  // namespace quop
