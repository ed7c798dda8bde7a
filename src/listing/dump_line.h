// The fields of one dump line and the line itself:
//   "%6.6d |%s |%s|" with the position, the hex field and the ASCII field,
// then the line end of standard output. Pure formatting into a caller's
// buffer; no streams.
#pragma once

#include <cstdint>

#include "platform.h"

namespace quop {

constexpr int line_width = 16;       // bytes per dump line
constexpr int hex_field_width = 49;  // " hh hh hh hh hh hh hh hh  hh hh hh hh hh hh hh hh"
constexpr int ascii_field_width = 16;
constexpr int longest_position = 20;  // digits of the largest 64-bit position
// Everything but the position: " |", hex, " |", ASCII, "|", the line end.
constexpr int dump_line_tail_width =
    2 + hex_field_width + 2 + ascii_field_width + 1 + line_end_length;
constexpr int longest_dump_line = longest_position + dump_line_tail_width;

struct DumpLine {
  char hex_field[hex_field_width];
  char ascii_field[ascii_field_width];
};

// Every position blank.
void clear_dump_line(DumpLine& line);

// Puts `byte` into the column's two hex positions and its ASCII position.
void place_byte(DumpLine& line, int column, unsigned char byte);

// The first of the two hex positions that `column` owns.
constexpr int hex_position(int column) {
  return 3 * column + 1 + (column >= 8 ? 1 : 0);
}

// The character the ASCII field shows for `byte`: its low seven bits when
// printable, '.' otherwise.
constexpr char shown_character(unsigned char byte) {
  const unsigned char low = byte & 0x7F;
  return low >= 0x20 && low <= 0x7E ? static_cast<char>(low) : '.';
}

// Writes `position` in decimal with at least six digits and returns the end.
char* write_position(char* out, int64_t position);

// Writes the whole line, line end included, and returns the end; at most
// longest_dump_line characters.
char* write_dump_line(char* out, int64_t line_offset, const DumpLine& line);

}  // namespace quop
