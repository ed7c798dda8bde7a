// Where everything stands in a dump line, "%6.6d |%s |%s|" and the line
// end: the plain path and every kernel's tables are built from this alone.
//
//   000016 | 30 31 32 33 34 35 36 37  38 39 61 62 63 64 65 66 |0123456789abcdef|
//   ^position digits, then the tail: " |", the hex field, " |", the ASCII
//   field, "|" and the line end
#pragma once

#include <cstddef>

#include "platform.h"

namespace quop {

constexpr int line_width = 16;  // bytes per dump line

// The position: at least six digits, leading zeros included; the lowest
// eight are the ones a kernel counts on itself (see PositionDigits).
constexpr int shortest_position = 6;
constexpr int low_digit_count = 8;
constexpr int longest_position = 20;  // digits of the largest 64-bit position

constexpr int hex_field_width = 49;  // " hh hh hh hh hh hh hh hh  hh hh hh hh hh hh hh hh"
constexpr int ascii_field_width = 16;

// The first of the two hex digits of `column` in the hex field.
constexpr int hex_position(int column) {
  return 3 * column + 1 + (column >= line_width / 2 ? 1 : 0);
}

// The tail: everything after the position digits, the same in every line.
constexpr int tail_hex_start = 2;  // after " |"
constexpr int tail_ascii_start = tail_hex_start + hex_field_width + 2;
constexpr int tail_line_end_start = tail_ascii_start + ascii_field_width + 1;
constexpr int tail_width = tail_line_end_start + line_end_length;
constexpr int longest_dump_line = longest_position + tail_width;

// What stands at `at` of the tail.
struct TailByte {
  enum Kind { blank, bar, high_digit, low_digit, shown_byte, line_end_byte } kind;
  int index;  // the column of a hex digit or a shown byte; the byte of the line end
};

constexpr TailByte tail_byte(int at) {
  if (at == 1 || at == tail_ascii_start - 1 || at == tail_line_end_start - 1) {
    return {TailByte::bar, 0};
  }
  if (at >= tail_line_end_start) return {TailByte::line_end_byte, at - tail_line_end_start};
  if (at >= tail_ascii_start) return {TailByte::shown_byte, at - tail_ascii_start};
  for (int column = 0; column < line_width; ++column) {
    const int digit = at - tail_hex_start - hex_position(column);
    if (digit == 0) return {TailByte::high_digit, column};
    if (digit == 1) return {TailByte::low_digit, column};
  }
  return {TailByte::blank, 0};
}

constexpr bool is_hex_digit(TailByte byte) {
  return byte.kind == TailByte::high_digit || byte.kind == TailByte::low_digit;
}

// The character the ASCII field shows for `byte`: its low seven bits when
// printable, '.' otherwise.
constexpr char shown_character(unsigned char byte) {
  const unsigned char low = byte & 0x7F;
  return low >= 0x20 && low <= 0x7E ? static_cast<char>(low) : '.';
}

// The hex field's digits of every byte value, for the portable ways of
// writing it: digits[2 * b] and digits[2 * b + 1] are byte b's two, in
// lowercase.
struct HexPairs {
  char digits[512];
};
constexpr HexPairs make_hex_pairs() {
  HexPairs pairs{};
  for (size_t b = 0; b < 256; ++b) {
    pairs.digits[2 * b] = "0123456789abcdef"[b >> 4];
    pairs.digits[2 * b + 1] = "0123456789abcdef"[b & 15];
  }
  return pairs;
}
inline constexpr HexPairs hex_pairs = make_hex_pairs();

}  // namespace quop
