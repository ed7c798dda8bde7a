/*
 * These tests pin down the text of a single dump line: its decimal position, sixteen hex columns
 * and sixteen characters. Lines are built the way a caller builds them, cleared first and then
 * filled one column at a time, because a column that gets no byte has to stay blank. Some tests
 * compare the whole text written, others look straight into the hex and character fields. The
 * position writer is also tested on its own, from zero up to the largest 64-bit value.
 */
#include "listing/dump_line.h"

#include <gtest/gtest.h>

#include <string>

#include "named_rows.h"

namespace quop {
namespace {

// The length comes from the returned end pointer, so the buffer needs no terminating zero.
std::string line_text(int64_t line_offset, const DumpLine& line) {
  char buffer[longest_dump_line];
  char* end = write_dump_line(buffer, line_offset, line);
  return std::string(buffer, end);
}

// Column n takes bytes[n], not the n-th byte from the start, so the array must reach last_column.
// A last column below the first places nothing and leaves a cleared line.
DumpLine line_of(const unsigned char* bytes, int first_column, int last_column) {
  DumpLine line;
  clear_dump_line(line);
  for (int column = first_column; column <= last_column; ++column) {
    place_byte(line, column, bytes[column]);
  }
  return line;
}

TEST(dump_line_test, writes_the_documented_lines) {
  const unsigned char counting[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const unsigned char* digits = reinterpret_cast<const unsigned char*>("0123456789abcdef");
  EXPECT_EQ(
      line_text(0, line_of(counting, 0, 15)),
      "000000 | 00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f |................|" QUOP_LINE_END);
  EXPECT_EQ(
      line_text(16, line_of(digits, 0, 15)),
      "000016 | 30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66 |0123456789abcdef|" QUOP_LINE_END);
  EXPECT_EQ(
      line_text(0, line_of(counting, 5, 15)),
      "000000 |                05 06 07  08 09 0a 0b 0c 0d 0e 0f |     ...........|" QUOP_LINE_END);
  // Columns 1 to 0 are an empty range: the position and bars still appear, with 50 blanks for the
  // hex part and 16 for the characters.
  EXPECT_EQ(line_text(48, line_of(counting, 1, 0)),
            "000048 |" + std::string(50, ' ') + "|" + std::string(16, ' ') + "|" QUOP_LINE_END);
  EXPECT_EQ(
      line_text(32, line_of(digits, 0, 8)),
      "000032 | 30 31 32 33 34 35 36 37  38                      |012345678       |" QUOP_LINE_END);
  EXPECT_EQ(
      line_text(48, line_of(digits, 13, 14)),
      "000048 |                                         64 65    |             de |" QUOP_LINE_END);
}

TEST(dump_line_test, columns_own_their_hex_positions) {
  for (int column = 0; column < 16; ++column) {
    DumpLine line;
    clear_dump_line(line);
    place_byte(line, column, 0xAB);
    // The whole field is compared, so a digit written outside the column's own two places fails
    // too.
    std::string hex(line.hex_field, hex_field_width);
    std::string expected(hex_field_width, ' ');
    // The second group of eight sits one place further right: column 7 has its digits at 22 and
    // 23, column 8 at 26 and 27.
    const int first = column < 8 ? 3 * column + 1 : 3 * column + 2;
    expected[first] = 'a';
    expected[first + 1] = 'b';
    EXPECT_EQ(hex, expected) << "column " << column;
    std::string ascii(line.ascii_field, ascii_field_width);
    std::string expected_ascii(16, ' ');
    expected_ascii[column] = '+';  // 0xAB & 0x7F is 0x2B
    EXPECT_EQ(ascii, expected_ascii) << "column " << column;
  }
}

using quop_test::PrintTo;  // rows print by their names

struct ShownCase {
  std::string name;
  int byte;
  char shown;
};

class shown_character_test : public testing::TestWithParam<ShownCase> {};

TEST_P(shown_character_test, shows_the_low_seven_bits_when_printable) {
  DumpLine line;
  clear_dump_line(line);
  place_byte(line, 0, static_cast<unsigned char>(GetParam().byte));
  EXPECT_EQ(line.ascii_field[0], GetParam().shown) << "byte " << GetParam().byte;
}

// The rows stand on both sides of each limit, with and without the high bit. 0xA0 keeps 0x20 and
// shows a blank, while 0xFF keeps 0x7F and shows a dot.
INSTANTIATE_TEST_SUITE_P(bytes, shown_character_test,
                         testing::Values(ShownCase{"nul_is_a_dot", 0x00, '.'},
                                         ShownCase{"last_control_is_a_dot", 0x1F, '.'},
                                         ShownCase{"blank_is_itself", 0x20, ' '},
                                         ShownCase{"letter_is_itself", 0x41, 'A'},
                                         ShownCase{"tilde_is_itself", 0x7E, '~'},
                                         ShownCase{"delete_is_a_dot", 0x7F, '.'},
                                         ShownCase{"high_nul_is_a_dot", 0x80, '.'},
                                         ShownCase{"high_last_control_is_a_dot", 0x9F, '.'},
                                         ShownCase{"high_blank_is_a_blank", 0xA0, ' '},
                                         ShownCase{"high_letter_is_its_low_letter", 0xC1, 'A'},
                                         ShownCase{"high_tilde_is_a_tilde", 0xFE, '~'},
                                         ShownCase{"high_delete_is_a_dot", 0xFF, '.'},
                                         ShownCase{"line_feed_is_a_dot", 0x0A, '.'},
                                         ShownCase{"high_line_feed_is_a_dot", 0x8A, '.'}),
                         quop_test::case_name);

TEST(dump_line_test, every_byte_has_two_lowercase_digits) {
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) {
    DumpLine line;
    clear_dump_line(line);
    place_byte(line, 9, static_cast<unsigned char>(byte));
    char expected[3];
    // The precision of 2 forces the leading zero, so 10 gives 0a.
    snprintf(expected, sizeof expected, "%2.2x", byte);
    EXPECT_EQ(std::string(line.hex_field + hex_position(9), 2), expected);
  }
}

struct PositionCase {
  std::string name;
  int64_t position;
  const char* text;
};

class position_test : public testing::TestWithParam<PositionCase> {};

TEST_P(position_test, has_at_least_six_digits) {
  char buffer[longest_position];
  char* end = write_position(buffer, GetParam().position);
  EXPECT_EQ(std::string(buffer, end), GetParam().text);
}

// Six digits are a minimum, not a limit: 999984 is the last multiple of 16 that fits, and the
// next, 1000000, widens the text. The largest value needs 19 digits and is no multiple of 16.
INSTANTIATE_TEST_SUITE_P(
    positions, position_test,
    testing::Values(PositionCase{"zero_is_six_zeros", 0, "000000"},
                    PositionCase{"two_digits_are_padded", 48, "000048"},
                    PositionCase{"five_digits_are_padded", 32768, "032768"},
                    PositionCase{"inner_zeros_stay", 40000, "040000"},
                    PositionCase{"last_line_of_six_digits", 999984, "999984"},
                    PositionCase{"seven_digits_widen", 1000000, "1000000"},
                    PositionCase{"last_line_below_2_gib", 2147483632, "2147483632"},
                    PositionCase{"two_gib", 2147483648, "2147483648"},
                    PositionCase{"four_gib", 4294967296, "4294967296"},
                    PositionCase{"largest_position", INT64_MAX, "9223372036854775807"}),
    quop_test::case_name);

}  // namespace
}  // namespace quop
