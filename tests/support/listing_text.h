// The page header and the dump line as the program must write them, for the
// end-to-end tests and the fuzzers' model alike. Their build defines
// QUOP_TEST_REVISION, the revision from project(VERSION).
//
// The model writes lines into a buffer, so the line is written through a
// pointer; the strings the tests compare are made over the same writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace quop_test {

// A dump line is its position, six digits or more, then a body of fixed
// size: " |", the hex field, " |", the ascii field of 16 columns, "|\n".
inline constexpr int line_columns = 16;
inline constexpr int line_body_size = 71;
// The longest line: a 64-bit position has at most 20 digits.
inline constexpr size_t longest_dump_line = 20 + line_body_size;

// Where a column's two hex digits stand in the body: one blank before each
// byte, one more before the ninth.
constexpr unsigned hex_digits_at(unsigned column) {
  return 3 + 3 * column + (column >= 8 ? 1 : 0);
}
constexpr unsigned ascii_at(unsigned column) {
  return 53 + column;
}
// The bars before the hex field, between the fields and after the ascii field.
inline constexpr int bars_at[] = {1, 52, 69};

// Writes `position` in six digits or more; returns the end.
inline char* write_line_position(char* out, int64_t position) {
  char digits[20];
  int length = 0;
  for (uint64_t value = static_cast<uint64_t>(position); value != 0 || length < 6; value /= 10)
    digits[sizeof digits - ++length] = static_cast<char>('0' + value % 10);
  memcpy(out, digits + sizeof digits - length, static_cast<size_t>(length));
  return out + length;
}

// Writes a body whose columns from `first_column` on hold `count` bytes,
// those past the line's last column left out; returns the end.
inline char* write_line_body(char* out, int first_column, const unsigned char* bytes, int count) {
  memset(out, ' ', line_body_size);
  for (const int bar : bars_at) out[bar] = '|';
  out[line_body_size - 1] = '\n';
  const unsigned last_column =
      first_column + count < line_columns ? first_column + count : line_columns;
  for (unsigned column = first_column; column < last_column; ++column) {
    const unsigned char byte = *bytes++;
    char* const hex = out + hex_digits_at(column);
    hex[0] = "0123456789abcdef"[byte >> 4];
    hex[1] = "0123456789abcdef"[byte & 15];
    // The ascii field shows the low seven bits, a dot where they do not print.
    const char low = static_cast<char>(byte & 0x7F);
    out[ascii_at(column)] = low >= ' ' && low <= '~' ? low : '.';
  }
  return out + line_body_size;
}

// Writes the whole line, at most longest_dump_line characters; returns the end.
inline char* write_dump_line(char* out, int64_t position, int first_column,
                             const unsigned char* bytes, int count) {
  return write_line_body(write_line_position(out, position), first_column, bytes, count);
}

// The dump line at `position` whose columns from `first_column` on hold
// `bytes` (up to the line's end).
inline std::string dump_line(int64_t position, const std::string& bytes, int first_column = 0) {
  char line[longest_dump_line];
  const int count = bytes.size() < line_columns ? static_cast<int>(bytes.size()) : line_columns;
  char* const end = write_dump_line(line, position, first_column,
                                    reinterpret_cast<const unsigned char*>(bytes.data()), count);
  return std::string(line, end);
}

// A page header: the date stamp and page number, then the listing's request.
// `form_feed`: the run paginates and this is not its first header.
inline std::string page_header(bool form_feed, const std::string& stamp, int64_t page,
                               const std::string& name, int64_t start, int64_t count, int64_t end) {
  std::string text = form_feed ? "\f" : "";
  text += stamp;
  text += "         quop r" QUOP_TEST_REVISION " - hex/ascii dump          page: ";
  text += std::to_string(page);
  text += "\nfile: " + name;
  text += "  start: " + std::to_string(start);
  text += "  count: " + std::to_string(count);
  text += "  end: " + std::to_string(end);
  text += "\n\n";
  return text;
}

}  // namespace quop_test
