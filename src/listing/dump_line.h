// The fields of one dump line and the line itself, laid out as
// line_layout.h says. Pure formatting into a caller's buffer; no streams.
#pragma once

#include <cstdint>

#include "listing/line_layout.h"

namespace quop {

struct DumpLine {
  char hex_field[hex_field_width];
  char ascii_field[ascii_field_width];
};

// Every position blank.
void clear_dump_line(DumpLine& line);

// Puts `byte` into the column's two hex positions and its ASCII position.
void place_byte(DumpLine& line, int column, unsigned char byte);

// Writes `position` in decimal with at least six digits and returns the end.
char* write_position(char* out, int64_t position);

// Writes the whole line, line end included, and returns the end; at most
// longest_dump_line characters.
char* write_dump_line(char* out, int64_t line_offset, const DumpLine& line);

}  // namespace quop
