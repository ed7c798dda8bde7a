// The portable kernel: table lookups, byte by byte, on any processor.
#include <cstring>

#include "listing/kernels/kernel.h"

namespace quop {

namespace {

char* format_tail_scalar(char* out, const unsigned char* bytes) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  memset(out, ' ', tail_width);
  out[1] = '|';
  char* const hex = out + 2;
  char* const ascii = hex + hex_field_width + 2;
  for (int column = 0; column < line_width; ++column) {
    const unsigned char byte = bytes[column];
    hex[hex_position(column)] = hex_digits[byte >> 4];
    hex[hex_position(column) + 1] = hex_digits[byte & 15];
    ascii[column] = shown_character(byte);
  }
  ascii[-1] = '|';
  ascii[line_width] = '|';
  memcpy(ascii + line_width + 1, line_end, line_end_length);
  return out + tail_width;
}

bool always() {
  return true;
}

}  // namespace

extern const WholeLinesKernel scalar_kernel = {"scalar", always,
                                               format_line_by_line<format_tail_scalar>, 1};

}  // namespace quop
