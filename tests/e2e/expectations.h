// Pieces of expected output shared by the end-to-end tests.
#pragma once

#include <cstdint>
#include <string>

#include "../support/expected_usage.h"
#include "../support/listing_text.h"

namespace quop_test {

// A page header as mask_date_stamps() leaves it.
inline std::string header(const std::string& name, int64_t start, int64_t count, int64_t end,
                          int64_t page = 1, bool form_feed = false) {
  return page_header(form_feed, "<date>", page, name, start, count, end);
}

// A dump line into which no byte was placed, its position given as text.
inline std::string blank_line(const std::string& position) {
  char body[line_body_size];
  return position + std::string(body, write_line_body(body, 0, nullptr, 0));
}

inline const std::string trailer = "\n\n\n";

// A dump line of zero bytes in columns `first_column` to `last_column`
// (none when last_column < first_column).
inline std::string zero_line(int64_t position, int first_column, int last_column) {
  const int count = last_column >= first_column ? last_column - first_column + 1 : 0;
  return dump_line(position, std::string(static_cast<size_t>(count), '\0'), first_column);
}

// The paginated listing of `size` zero bytes from `start` on, the run's
// first: pages of 61 lines, every header but the first after a form feed.
inline std::string paginated_zeros(const std::string& name, long start, long size) {
  std::string text;
  int page = 0;
  int lines = 0;
  const auto line = [&](long position, int first_column, int last_column) {
    if (lines++ % 61 == 0) {
      ++page;
      text += header(name, start, 0, 0, page, page > 1);
    }
    text += zero_line(position, first_column, last_column);
  };
  long position = start - start % 16;
  for (; position < size; position += 16) {
    const long last = size - 1 - position;
    line(position, position < start ? static_cast<int>(start % 16) : 0,
         last < 15 ? static_cast<int>(last) : 15);
  }
  // An input that ends on a line's end gets one more line, with no byte.
  if (position == size || lines == 0) line(position, 0, -1);
  return text;
}

// Lines of the fixture counting_256.bin (bytes 0 to 255).
inline const std::string line_0 =
    "000000 | 00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f |................|\n";
inline const std::string line_16 =
    "000016 | 10 11 12 13 14 15 16 17  18 19 1a 1b 1c 1d 1e 1f |................|\n";

// The whole listing of the fixture sixteen.bin (bytes 0 to 15): its one
// line, then the line with no byte that a file ending on a line's end gets.
inline const std::string sixteen =
    header("sixteen.bin", 0, 0, 0) + line_0 + blank_line("000016") + trailer;

}  // namespace quop_test
