/*
 * Builds a line in two steps: bytes go by column into a blanked DumpLine, whose fields are then
 * copied out behind the position.
 */
#include "listing/dump_line.h"

#include <cstring>

#include "listing/decimal.h"

namespace quop {

void clear_dump_line(DumpLine& line) {
  // Columns that get no byte stay blank, so a short line keeps its width.
  memset(&line, ' ', sizeof line);
}

void place_byte(DumpLine& line, int column, unsigned char byte) {
  // Two digits per byte value: 0x1F takes those at 62 and 63.
  memcpy(line.hex_field + hex_position(column), hex_pairs.digits + size_t{2} * byte, 2);
  line.ascii_field[column] = shown_character(byte);
}

char* write_position(char* out, int64_t position) {
  return write_decimal(out, static_cast<uint64_t>(position), shortest_position);
}

char* write_dump_line(char* out, int64_t line_offset, const DumpLine& line) {
  out = write_position(out, line_offset);
  *out++ = ' ';
  *out++ = '|';
  memcpy(out, line.hex_field, hex_field_width);
  out += hex_field_width;
  *out++ = ' ';
  *out++ = '|';
  memcpy(out, line.ascii_field, ascii_field_width);
  out += ascii_field_width;
  *out++ = '|';
  memcpy(out, line_end, line_end_length);
  // No terminating zero is written.
  return out + line_end_length;
}

}  // namespace quop
