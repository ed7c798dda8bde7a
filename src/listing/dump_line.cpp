/*
 * Builds a dump line in two stages: bytes are placed by column into a DumpLine, which is then
 * copied out between its position and the bars. The DumpLine must be cleared first, since columns
 * that get no byte keep their blanks and so hold the bars in place on a short line.
 */
#include "listing/dump_line.h"

#include <cstring>

#include "listing/decimal.h"

namespace quop {

namespace {

struct HexPairs {
  char digits[512];
};

// digits[2*b], digits[2*b+1]: the two lowercase hex digits of byte b.
constexpr HexPairs make_hex_pairs() {
  HexPairs pairs{};
  for (size_t b = 0; b < 256; ++b) {
    pairs.digits[2 * b] = "0123456789abcdef"[b >> 4];
    pairs.digits[2 * b + 1] = "0123456789abcdef"[b & 15];
  }
  return pairs;
}
constexpr HexPairs hex_pairs = make_hex_pairs();

}  // namespace

void clear_dump_line(DumpLine& line) {
  memset(&line, ' ', sizeof line);
}

void place_byte(DumpLine& line, int column, unsigned char byte) {
  // Byte 0x4A is 74, so its digits, 4 and a, are at 148 and 149.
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
  // No terminating zero is written; the returned end gives the length.
  return out + line_end_length;
}

}  // namespace quop
