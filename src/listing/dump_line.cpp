#include "listing/dump_line.h"

#include <cstring>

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
  memcpy(line.hex_field + hex_position(column), hex_pairs.digits + size_t{2} * byte, 2);
  line.ascii_field[column] = shown_character(byte);
}

void set_position_text(PositionText& text, int64_t position) {
  memset(text.digits, '0', sizeof text.digits);
  uint64_t value = static_cast<uint64_t>(position);
  int first = position_text_end;
  do {
    text.digits[--first] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  text.first = first < position_text_end - 6 ? first : position_text_end - 6;
}

void advance_position_text(PositionText& text) {
  // +16: six to the units, one to the tens, and the carries.
  char* digit = text.digits + position_text_end - 1;
  const int units = *digit - '0' + 6;
  const int carry = units >= 10 ? 1 : 0;
  *digit = static_cast<char>('0' + units - 10 * carry);
  int value = *--digit - '0' + 1 + carry;
  while (value >= 10) {
    *digit = static_cast<char>('0' + value - 10);
    value = *--digit - '0' + 1;  // left of the text all is '0', so a new digit starts as '1'
  }
  *digit = static_cast<char>('0' + value);
  const int index = static_cast<int>(digit - text.digits);
  if (index < text.first) text.first = index;
}

char* write_position(char* out, int64_t position) {
  PositionText text;
  set_position_text(text, position);
  const size_t length = static_cast<size_t>(position_text_end - text.first);
  memcpy(out, text.digits + text.first, length);
  return out + length;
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
  *out++ = '\n';
  return out;
}

}  // namespace quop
